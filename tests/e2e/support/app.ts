import { mkdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { inject } from 'vitest';
import { remote } from 'webdriverio';

export const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
export const artifactDir = join(repoRoot, 'out', 'test-artifacts', 'e2e');

export type App = WebdriverIO.Browser;

/** Starts the test build of the application and answers a WebDriver session on its window. */
export async function launchApp(): Promise<App> {
  const app = await remote({
    hostname: '127.0.0.1',
    port: inject('driverPort'),
    path: '/',
    logLevel: 'error',
    connectionRetryCount: 0,
    // A request the driver never answers fails with its own error inside the test's time.
    connectionRetryTimeout: 30_000,
    capabilities: {
      'webkitgtk:browserOptions': { binary: join(repoRoot, 'out', 'quor-tolvane-automation'), args: [] }
    } as WebdriverIO.Capabilities
  });
  await app.waitUntil(async () => (await app.execute(() => document.readyState)) === 'complete', {
    timeout: 20_000
  });
  return app;
}

/** The per-run folder the application's log goes to. */
export function dataHome(): string {
  return inject('dataHome');
}

/** Calls a host command from the page; answers { ok } with the parsed value or { err } with the text. */
export async function invokeFromPage(
  app: App,
  command: string,
  args: Record<string, unknown> = {}
): Promise<{ ok?: unknown; err?: string }> {
  return app.executeAsync(
    (command: string, argsJson: string, done: (r: { ok?: unknown; err?: string }) => void) => {
      const ipc = (window as unknown as { __QUOR_IPC__: { invoke(c: string, a: string): Promise<string> } })
        .__QUOR_IPC__;
      ipc.invoke(command, argsJson).then(
        (text) => done({ ok: JSON.parse(text) }),
        (e: unknown) => done({ err: e instanceof Error ? e.message : String(e) })
      );
    },
    command,
    JSON.stringify(args)
  );
}

/** Saves a screenshot of the window under out/test-artifacts/e2e/. */
export async function keepScreenshot(app: App, name: string): Promise<string> {
  mkdirSync(artifactDir, { recursive: true });
  const file = join(artifactDir, `${name}.png`);
  await app.saveScreenshot(file);
  return file;
}
