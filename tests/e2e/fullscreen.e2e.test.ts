import { spawn, type ChildProcess } from 'node:child_process';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { type App, keepScreenshot, launchApp } from './support/app';
import { removeFolder } from './support/folders';
import {
  appPid,
  clickIntoText,
  keysThroughX,
  moveThroughX,
  newWorkspaceFromWelcome,
  scratchFolder,
  settled,
  storedBlocks,
  typeText,
  typeThroughX,
  until
} from './support/workspace';

const folder = scratchFolder('fullscreen');
const workspace = join(folder, 'Novel.quor');
let app: App;
let pid = 0;
let windowManager: ChildProcess | undefined;

/** What the window shows of full screen: its size against the screen's, and the parts it hides. */
interface Look {
  fullscreen: boolean;
  sidebar: string;
  statusBarShown: boolean;
  paperLeft: number;
}

function look(): Promise<Look> {
  return app.execute(() => {
    const statusBar = document.querySelector('[data-testid="status-bar"]');
    const box = statusBar?.getBoundingClientRect();
    const shown =
      statusBar !== null &&
      box !== undefined &&
      box.bottom <= window.innerHeight + 0.5 &&
      getComputedStyle(statusBar.parentElement as HTMLElement).opacity === '1';
    return {
      fullscreen: window.innerWidth === screen.width && window.innerHeight === screen.height,
      sidebar: document.querySelector<HTMLElement>('[data-slot="sidebar"]')?.dataset.state ?? '',
      statusBarShown: shown,
      paperLeft: document.querySelector('[data-testid="paper"]')?.getBoundingClientRect().left ?? -1
    };
  });
}

async function lookUntil(wanted: Partial<Look>, what: string): Promise<Look> {
  let last: Look | undefined;
  await until(async () => {
    last = await look();
    return Object.entries(wanted).every(([key, value]) => last?.[key as keyof Look] === value);
  }, `${what} (last: ${JSON.stringify(last)})`);
  return last as Look;
}

describe('full-screen writing', () => {
  beforeAll(async () => {
    // Xvfb has no window manager; full screen needs one that honours the request.
    windowManager = spawn('/usr/bin/python3', [join(import.meta.dirname, 'support/fullscreen_wm.py')], {
      stdio: ['ignore', 'pipe', 'inherit']
    });
    await new Promise<void>((resolve, reject) => {
      windowManager?.stdout?.once('data', () => resolve());
      windowManager?.once('exit', (code) => reject(new Error(`the stand-in window manager ended with ${code}`)));
    });
    app = await launchApp();
    pid = appPid();
    await newWorkspaceFromWelcome(app, workspace);
  });

  afterAll(async () => {
    await app?.deleteSession();
    windowManager?.kill('SIGTERM');
    await removeFolder(folder);
  });

  afterEach(async (context) => {
    if (context.task.result?.state === 'fail') await keepScreenshot(app, 'failed-fullscreen');
  });

  it('hides the sidebar and status bar on F11, shows each at its edge, and Escape brings them back', async () => {
    await clickIntoText(app);
    await typeText(app, 'Windowed');
    const windowed = await lookUntil({ fullscreen: false, sidebar: 'expanded', statusBarShown: true }, 'the window in its frame');

    keysThroughX(pid, 'F11');
    await lookUntil({ fullscreen: true, sidebar: 'collapsed', statusBarShown: false }, 'full screen');
    // The sidebar folds away in a glide: the paper's place is read once it has come to rest.
    await settled(app);
    const full = await look();
    // The writing goes on where it was.
    typeThroughX(pid, ' and on');
    await until(() => storedBlocks(workspace)[0] === 'Windowed and on', 'the text typed in full screen to be saved');

    moveThroughX(pid, 1, 400);
    await lookUntil({ sidebar: 'expanded', paperLeft: full.paperLeft }, 'the sidebar over the text');
    await keepScreenshot(app, 'fullscreen-sidebar-shown');
    moveThroughX(pid, full.paperLeft + 400, 400);
    await lookUntil({ sidebar: 'collapsed' }, 'the sidebar to fold away');

    const height = await app.execute(() => window.innerHeight);
    moveThroughX(pid, full.paperLeft + 400, height - 1);
    await lookUntil({ statusBarShown: true, sidebar: 'collapsed' }, 'the status bar over the text');
    await keepScreenshot(app, 'fullscreen-status-bar-shown');
    moveThroughX(pid, full.paperLeft + 400, 400);
    await lookUntil({ statusBarShown: false }, 'the status bar to fold away');
    await keepScreenshot(app, 'fullscreen');

    keysThroughX(pid, 'Escape');
    await lookUntil({ fullscreen: false, sidebar: 'expanded', statusBarShown: true, paperLeft: windowed.paperLeft }, 'the window as it was');
  });

  it('goes full screen from the action bar and back on F11, keeping a folded sidebar folded', async () => {
    keysThroughX(pid, 'ctrl+backslash');
    await lookUntil({ sidebar: 'collapsed' }, 'the sidebar folded');
    keysThroughX(pid, 'ctrl+k');
    typeThroughX(pid, 'Full Screen');
    const entry = await app.$('[data-slot="command-item"][data-value="Full Screen"]');
    expect(await entry.getText()).toContain('F11');
    keysThroughX(pid, 'Return');
    await lookUntil({ fullscreen: true, statusBarShown: false }, 'full screen');
    keysThroughX(pid, 'F11');
    await lookUntil({ fullscreen: false, sidebar: 'collapsed', statusBarShown: true }, 'the window as it was, sidebar folded');
  });

  it('leaves the find bar to Escape in full screen, and full screen to the next one', async () => {
    await clickIntoText(app);
    keysThroughX(pid, 'F11');
    await lookUntil({ fullscreen: true }, 'full screen');
    keysThroughX(pid, 'ctrl+f');
    typeThroughX(pid, 'on');
    await until(async () => (await app.execute(() => document.querySelector('[data-testid="find-status"]')?.textContent)) === '1 of 1', 'the match');
    keysThroughX(pid, 'Escape');
    await until(async () => app.execute(() => document.querySelector('[data-testid="find-bar"]') === null), 'the bar to close');
    expect((await look()).fullscreen).toBe(true);
    keysThroughX(pid, 'Escape');
    await lookUntil({ fullscreen: false }, 'the window as it was');
  });
});
