import type { ChildProcess } from 'node:child_process';
import { mkdirSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { type App, keepScreenshot, launchApp } from './support/app';
import { startDriver } from './support/driver';
import { removeFolder } from './support/folders';
import {
  answerNextDialog,
  appPid,
  clickButton,
  clickIntoText,
  closeLikeWindowManager,
  isRunning,
  newWorkspaceFromWelcome,
  scratchFolder,
  settled,
  storedBlocks,
  typeText,
  until,
  waitForEditorText,
  workspaceMenu,
  workspaceName
} from './support/workspace';

const WELCOME = 'Create a new workspace or open an existing one.';

// A home of the test's own, so that folders in it show as "~", with the per-user data below it.
const home = scratchFolder('recent');
const dataHome = join(home, '.local', 'share');
const writing = join(home, 'Writing');
const novel = join(writing, 'Novel.quor');
const saga = join(writing, 'Saga.quor');
let driver: ChildProcess | undefined;
let port = 0;
let app: App | undefined;

/** Closes the window as a window manager's close button does and waits for the program to end. */
async function closeApp(): Promise<void> {
  const pid = appPid(driver?.pid);
  closeLikeWindowManager(pid);
  await until(() => !isRunning(pid), 'the program to end');
  await app?.deleteSession().catch(() => {});
  app = undefined;
}

interface ListedEntry {
  name: string;
  folder: string;
  note: string;
  dimmed: boolean;
}

/** The welcome dialog's recent workspaces as a user reads them. */
function welcomeList(shown: App): Promise<ListedEntry[]> {
  return shown.execute(() =>
    [...document.querySelectorAll<HTMLButtonElement>('[data-testid="recent-workspaces"] button')].map((button) => {
      const [line, folder] = [...button.children] as HTMLElement[];
      const [name, note] = [...line.children].map((part) => part.textContent ?? '');
      return { name, folder: folder.textContent ?? '', note, dimmed: getComputedStyle(button).opacity === '0.5' };
    })
  );
}

async function welcomeShown(shown: App): Promise<boolean> {
  return shown.execute(
    (text: string) => [...document.querySelectorAll('[role="dialog"]')].some((d) => d.textContent?.includes(text)),
    WELCOME
  );
}

function storedList(): { path: string }[] {
  const file = join(dataHome, 'com.kajru.quor-tolvane', 'recent-workspaces.json');
  return (JSON.parse(readFileSync(file, 'utf8')) as { workspaces: { path: string }[] }).workspaces;
}

describe('recent workspaces', () => {
  beforeAll(async () => {
    mkdirSync(writing, { recursive: true });
    const started = await startDriver(dataHome, { HOME: home });
    driver = started.driver;
    port = started.port;
  });

  afterAll(async () => {
    await app?.deleteSession().catch(() => {});
    driver?.kill('SIGTERM');
    await removeFolder(home);
  });

  afterEach(async (context) => {
    if (context.task.result?.state !== 'fail' || !app) return;
    await keepScreenshot(app, 'failed-recent');
    // The next test starts its own window under the same driver.
    await closeApp();
  });

  it('lists the workspaces opened before, newest first, after a restart, and opens one with a click', async () => {
    app = await launchApp(port);
    await until(() => welcomeShown(app as App), 'the welcome dialog');
    expect(await welcomeList(app)).toEqual([]);
    await newWorkspaceFromWelcome(app, novel);
    await clickIntoText(app);
    await typeText(app, 'Call me Ishmael.');
    await until(() => storedBlocks(novel)[0] === 'Call me Ishmael.', 'the novel’s text');
    await answerNextDialog(app, saga);
    await workspaceMenu(app, 'New Workspace');
    await until(async () => (await workspaceName(app as App)) === 'Saga', 'the saga to open');
    // Opened a second time: it comes first again, and is listed once.
    await answerNextDialog(app, novel);
    await workspaceMenu(app, 'Open Workspace');
    await waitForEditorText(app, 'Call me Ishmael.');
    await closeApp();
    expect(storedList().map((entry) => entry.path)).toEqual([novel, saga]);
    // GTK's recent manager keeps the desktop's list in the same data folder.
    const desktopList = readFileSync(join(dataHome, 'recently-used.xbel'), 'utf8');
    for (const file of [novel, saga]) expect(desktopList).toContain(`file://${file}`);
    expect(desktopList).toContain('application/x-quor-workspace');

    app = await launchApp(port);
    await until(async () => (await welcomeList(app as App)).length === 2, 'the recent list');
    const listed = await welcomeList(app);
    expect(listed.map(({ name, folder, dimmed }) => ({ name, folder, dimmed }))).toEqual([
      { name: 'Novel', folder: '~/Writing', dimmed: false },
      { name: 'Saga', folder: '~/Writing', dimmed: false }
    ]);
    expect(listed[0].note).toMatch(/^Today, \d\d:\d\d$/u);
    await keepScreenshot(app, 'welcome-recent-workspaces');

    await app.$('[data-testid="recent-workspaces"] button').click();
    await waitForEditorText(app, 'Call me Ishmael.');
    expect(await workspaceName(app)).toBe('Novel');
    await until(async () => !(await welcomeShown(app as App)), 'the welcome dialog to go');
  });

  it('opens a workspace from the workspace menu\u2019s Open Recent', async () => {
    await workspaceMenu(app as App, 'Open Recent');
    const item = await (app as App).$('//*[@role="menuitem" and starts-with(normalize-space(.), "Saga")]');
    await item.waitForClickable({ timeout: 5_000 });
    await keepScreenshot(app as App, 'open-recent-menu');
    await item.click();
    await until(async () => (await workspaceName(app as App)) === 'Saga', 'the saga to open');
    await closeApp();
    expect(storedList().map((entry) => entry.path)).toEqual([saga, novel]);
  });

  it('shows a workspace that is gone as not found, says so when chosen, and takes it off the list', async () => {
    renameSync(saga, join(writing, 'Saga (old).quor'));
    app = await launchApp(port);
    await until(async () => (await welcomeList(app as App)).length === 2, 'the recent list');
    expect((await welcomeList(app))[0]).toEqual({ name: 'Saga', folder: '~/Writing', note: 'not found', dimmed: true });
    await app.$('[data-testid="recent-workspaces"] button').click();
    const notFound = await app.$('[data-testid="recent-not-found"]');
    await notFound.waitForDisplayed({ timeout: 5_000 });
    expect(await notFound.getText()).toContain('\u201cSaga\u201d is no longer in ~/Writing');
    await settled(app);
    await keepScreenshot(app, 'recent-not-found');
    await clickButton(app, 'Remove from List');
    await until(async () => (await welcomeList(app as App)).length === 1, 'the list without it');
    expect((await welcomeList(app))[0].name).toBe('Novel');
    expect(await welcomeShown(app)).toBe(true);
    expect(storedList().map((entry) => entry.path)).toEqual([novel]);
    await closeApp();
  });

  it('opens the workspace named on the command line without the welcome dialog', async () => {
    app = await launchApp(port, 30_000, [novel]);
    await waitForEditorText(app, 'Call me Ishmael.');
    expect(await welcomeShown(app)).toBe(false);
    await closeApp();
  });

  it('shows the welcome dialog with the message Open shows when the named file cannot be opened', async () => {
    const notes = join(writing, 'notes.quor');
    writeFileSync(notes, 'not a workspace');
    app = await launchApp(port, 30_000, [notes]);
    await until(() => welcomeShown(app as App), 'the welcome dialog');
    const toast = await app.$('[data-sonner-toast]');
    await toast.waitForDisplayed({ timeout: 5_000 });
    expect(await toast.getText()).toContain('notes.quor');
    await keepScreenshot(app, 'launch-not-a-workspace');
    expect(readFileSync(notes, 'utf8')).toBe('not a workspace');
    await closeApp();
  });
});
