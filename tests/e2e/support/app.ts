import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { inject } from 'vitest';
import { remote } from 'webdriverio';
import type { HostCommand } from '../../../ui/host/commands';

export const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
export const artifactDir = join(repoRoot, 'out', 'test-artifacts', 'e2e');
/** The test build of the application, which WebKitWebDriver can drive. */
export const automationBinary = join(repoRoot, 'out', 'quor-tolvane-automation');

export type App = WebdriverIO.Browser;

/**
 * Starts the test build of the application (`binary`, another checkout's for a benchmark) with
 * the command line `args` and answers a WebDriver session on its window; through the run's own
 * driver unless another driver's port is given. A request the driver does not answer within
 * `requestTimeout` ms fails.
 */
export async function launchApp(
  port: number = inject('driverPort'),
  requestTimeout = 30_000,
  args: string[] = [],
  binary = automationBinary
): Promise<App> {
  let app: App;
  try {
    app = await newSession(port, requestTimeout, args, binary);
  } catch (error) {
    // Now and then the display server refuses a new client for a moment ("cannot open a display"
    // right after other windows closed), and the driver then waits for a browser that has ended.
    console.warn(`the application did not come up under the driver; starting it once more: ${String(error)}`);
    app = await newSession(port, requestTimeout, args, binary);
  }
  await app.waitUntil(async () => (await app.execute(() => document.readyState)) === 'complete', {
    timeout: 20_000
  });
  return app;
}

function newSession(port: number, requestTimeout: number, args: string[], binary: string): Promise<App> {
  return remote({
    hostname: '127.0.0.1',
    port,
    path: '/',
    logLevel: 'error',
    connectionRetryCount: 0,
    // A request the driver never answers fails with its own error inside the test's time.
    connectionRetryTimeout: requestTimeout,
    capabilities: {
      'webkitgtk:browserOptions': { binary, args }
    } as WebdriverIO.Capabilities
  });
}

/** The per-run folder the application's log goes to. */
export function dataHome(): string {
  return inject('dataHome');
}

/** Calls a host command from the page; answers { ok } with the parsed value or { err } with the text. */
export async function invokeFromPage<Args extends object, Answer>(
  app: App,
  command: HostCommand<Args, Answer>,
  args?: Args
): Promise<{ ok?: Answer; err?: string }> {
  return app.executeAsync(
    (name: string, argsJson: string, done: (r: { ok?: Answer; err?: string }) => void) => {
      const ipc = (window as unknown as { __QUOR_IPC__: { invoke(c: string, a: string): Promise<string> } })
        .__QUOR_IPC__;
      ipc.invoke(name, argsJson).then(
        (text) => done({ ok: JSON.parse(text) as Answer }),
        (e: unknown) => done({ err: e instanceof Error ? e.message : String(e) })
      );
    },
    command.name,
    JSON.stringify(args ?? {})
  );
}

/**
 * The window's page as the driver pictures it (PNG). The driver waits for the page's next drawing
 * before it takes the picture, and a web view that draws without compositing draws nothing while
 * nothing changes: so an invisible element comes and goes in every frame until the picture is in.
 */
export async function screenshot(app: App): Promise<Buffer> {
  await app.execute(() => {
    const scope = window as unknown as { __keepDrawing?: () => void };
    const mark = document.createElement('div');
    mark.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;opacity:0;pointer-events:none';
    let frame = 0;
    const step = () => {
      if (mark.isConnected) mark.remove();
      else document.documentElement.append(mark);
      frame = requestAnimationFrame(step);
    };
    step();
    scope.__keepDrawing = () => {
      cancelAnimationFrame(frame);
      mark.remove();
    };
  });
  try {
    return Buffer.from(await app.takeScreenshot(), 'base64');
  } finally {
    await app.execute(() => (window as unknown as { __keepDrawing?: () => void }).__keepDrawing?.());
  }
}

/** Saves a screenshot of the window under out/test-artifacts/e2e/. */
export async function keepScreenshot(app: App, name: string): Promise<string> {
  mkdirSync(artifactDir, { recursive: true });
  // Menus and dialogs fade and zoom in for 200 ms; the picture shows them settled.
  await app.pause(350);
  const file = join(artifactDir, `${name}.png`);
  writeFileSync(file, await screenshot(app));
  return file;
}
