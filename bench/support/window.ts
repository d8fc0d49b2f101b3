/**
 * The real window for benchmarks: the test build of the application under WebKitWebDriver, the
 * benchmark scenarios (bench/scenarios/page.ts) bundled and loaded into its page, where they run
 * on WebKit's JavaScript engine against the host through the real command channel; and the memory
 * of the host process and of its web process, read from /proc.
 */
import type { ChildProcess } from 'node:child_process';
import { existsSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { build } from 'vite';
import { automationBinary, launchApp, repoRoot, type App } from '../../tests/e2e/support/app';
import { startDriver } from '../../tests/e2e/support/driver';
import { removeFolder } from '../../tests/e2e/support/folders';
import { childRunning, processMemory, resetPeak, webProcessOf, type ProcessMemory } from './process-tree';
import { answerNextDialog, clickButton, workspaceMenu } from '../../tests/e2e/support/workspace';

const PAGE_ENTRY = join(repoRoot, 'bench', 'scenarios', 'page.ts');

export interface BenchWindow {
  app: App;
  /** Calls one function of the page's scenarios with JSON arguments and answers its JSON result. */
  call<T>(name: string, ...args: unknown[]): Promise<T>;
  /** Forgets both processes' peaks, so the next reading covers only what happens after this call. */
  resetPeaks(): void;
  /** The memory of the host process and of its web process now. */
  memory(): { host: ProcessMemory; web: ProcessMemory };
  /** Opens the workspace file at `path` from the welcome dialog, as the user does, and waits for its tree. */
  openFromWelcome(path: string, workspaceName: string): Promise<void>;
  /**
   * Chooses `item` in the workspace menu, the native dialogs answering `answers` in turn, and
   * answers the milliseconds from the press on the item until `finished` answers a time (ms since
   * the epoch), which it is polled for.
   */
  fromWorkspaceMenu(item: string, answers: string[], finished: () => Promise<number | null> | number | null): Promise<number>;
  /** A poll for `fromWorkspaceMenu`: the time a toast reading `text` appeared after this call, or null. */
  toastWatch(text: string): Promise<() => Promise<number | null>>;
  close(): Promise<void>;
}

/**
 * Runs the script `start` in the page and answers the ms until the expression `shown` holds,
 * checked at every frame: the time from the user's press to the frame that shows its result.
 */
export function timedInPage(app: App, start: string, shown: string): Promise<number> {
  return app.executeAsync(
    (start: string, shown: string, done: (ms: number) => void) => {
      const began = performance.now();
      new Function(start)();
      const check = () => (new Function(`return (${shown})`)() ? done(performance.now() - began) : requestAnimationFrame(check));
      requestAnimationFrame(check);
    },
    start,
    shown
  );
}

/** Why the real window cannot be measured here, or null when it can. */
export function windowUnavailable(): string | null {
  if (!process.env.DISPLAY) return 'no display (run through `make bench`, which provides one)';
  if (!existsSync(automationBinary)) return `${automationBinary} is missing (make host)`;
  return null;
}

/** The scenarios as one script for the page, built from the same sources the node runs import. */
async function pageScript(): Promise<string> {
  const output = await build({
    configFile: false,
    logLevel: 'silent',
    // The data layer keeps its unsaved work in runes (.svelte.ts modules).
    plugins: [svelte()],
    build: {
      write: false,
      minify: false,
      lib: { entry: PAGE_ENTRY, formats: ['iife'], name: 'quorBenchScenarios', fileName: 'scenarios' }
    }
  });
  const chunks = (Array.isArray(output) ? output : [output]).flatMap((o) => ('output' in o ? o.output : []));
  const script = chunks.find((chunk) => chunk.type === 'chunk');
  if (!script || script.type !== 'chunk') throw new Error('the scenario bundle has no script');
  return script.code;
}

/** The application our driver started and the web process it runs the page in, found by parentage. */
function processesUnder(driver: ChildProcess): { host: number; web: number } {
  const host = childRunning(driver.pid!, automationBinary);
  return { host, web: webProcessOf(host) };
}

/** Starts the application under its own driver and loads the scenarios into its page. */
export async function openBenchWindow(): Promise<BenchWindow> {
  const script = await pageScript();
  const dataHome = mkdtempSync(join(tmpdir(), 'quor-bench-window-'));
  const { port, driver } = await startDriver(dataHome);
  let app: App | undefined;
  try {
    // A long book's scenario may take minutes on a loaded machine.
    app = await launchApp(port, 900_000);
    await app.setTimeout({ script: 900_000 });
    await app.execute((code: string) => {
      const element = document.createElement('script');
      element.textContent = code;
      document.head.append(element);
    }, script);
    const { host, web } = processesUnder(driver);
    const session = app;
    return {
      app: session,
      call: <T>(name: string, ...args: unknown[]) =>
        session.executeAsync(
          (name: string, argsJson: string, done: (answer: { ok?: unknown; err?: string }) => void) => {
            const scenarios = (window as unknown as { quorBenchScenarios: Record<string, (...a: unknown[]) => unknown> }).quorBenchScenarios;
            Promise.resolve()
              .then(() => scenarios[name](...(JSON.parse(argsJson) as unknown[])))
              .then(
                (ok) => done({ ok }),
                (e: unknown) => done({ err: e instanceof Error ? `${e.message}\n${e.stack}` : String(e) })
              );
          },
          name,
          JSON.stringify(args)
        ).then((answer) => {
          if (answer.err !== undefined) throw new Error(`${name} in the window: ${answer.err}`);
          return answer.ok as T;
        }),
      resetPeaks: () => [host, web].forEach(resetPeak),
      memory: () => ({ host: processMemory(host), web: processMemory(web) }),
      openFromWelcome: async (path, workspaceName) => {
        await answerNextDialog(session, path);
        await clickButton(session, 'Open Existing');
        await session.$(`[data-testid="workspace-name"]=${workspaceName}`).waitForExist({ timeout: 60_000 });
      },
      fromWorkspaceMenu: async (item, answers, finished) => {
        for (const answer of answers) await answerNextDialog(session, answer);
        // The clock starts at the press on the item, in the page: the driver's own time is left out.
        await session.execute(() => {
          const state = window as unknown as { benchPressedAt: number | null };
          state.benchPressedAt = null;
          const mark = (event: Event) => {
            if (!(event.target instanceof Element) || !event.target.closest('[role="menuitem"]')) return;
            state.benchPressedAt = performance.timeOrigin + performance.now();
            document.removeEventListener('pointerdown', mark, { capture: true });
          };
          document.addEventListener('pointerdown', mark, { capture: true });
        });
        await workspaceMenu(session, item);
        const pressedAt = await session.execute(() => (window as unknown as { benchPressedAt: number | null }).benchPressedAt);
        if (pressedAt === null) throw new Error(`the press on "${item}" did not reach the page`);
        // A failed action only writes a console line, so it would never finish.
        const deadline = Date.now() + 300_000;
        while (Date.now() < deadline) {
          const at = await finished();
          if (at !== null) return at - pressedAt;
          await new Promise((resolve) => setTimeout(resolve, 2));
        }
        throw new Error(`"${item}" did not finish within five minutes`);
      },
      toastWatch: async (text) => {
        await session.execute((text: string) => {
          const state = window as unknown as { benchToastAt: number | null };
          state.benchToastAt = null;
          const observer = new MutationObserver((records) => {
            const added = records.flatMap((record) => Array.from(record.addedNodes));
            if (!added.some((node) => node.textContent?.includes(text))) return;
            state.benchToastAt = performance.timeOrigin + performance.now();
            observer.disconnect();
          });
          observer.observe(document.body, { childList: true, subtree: true });
        }, text);
        return () => session.execute(() => (window as unknown as { benchToastAt: number | null }).benchToastAt);
      },
      close: async () => {
        await session.deleteSession().catch(() => undefined);
        driver.kill('SIGTERM');
        await removeFolder(dataHome);
      }
    };
  } catch (error) {
    await app?.deleteSession().catch(() => undefined);
    driver.kill('SIGTERM');
    await removeFolder(dataHome);
    throw error;
  }
}
