import type { ChildProcess } from 'node:child_process';
import { statSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { type App, keepScreenshot, launchApp } from './support/app';
import { startDriver } from './support/driver';
import { removeFolder } from './support/folders';
import {
  answerNextDialog,
  clickButton,
  clickIntoText,
  newWorkspaceFromWelcome,
  scratchFolder,
  storedBlocks,
  typeText,
  until,
  workspaceMenu,
  workspaceName
} from './support/workspace';

const ALREADY_OPEN = 'This workspace is already open in another window.';

const folder = scratchFolder('instances');
let first: App;
let second: App;
let secondDriver: ChildProcess | undefined;

/** Marks the toasts shown so far, so that `newToast` waits for one shown after. */
async function markToasts(app: App): Promise<void> {
  await app.execute(() => document.querySelectorAll('[data-sonner-toast]').forEach((t) => t.setAttribute('data-seen', '')));
}

async function newToast(app: App, text: string): Promise<void> {
  await until(
    () =>
      app.execute(
        (wanted: string) =>
          [...document.querySelectorAll('[data-sonner-toast]:not([data-seen])')].some((t) => t.textContent?.includes(wanted)),
        text
      ),
    `a toast saying ${JSON.stringify(text)}`
  );
}

async function welcomeShown(app: App): Promise<boolean> {
  return app.execute(() =>
    [...document.querySelectorAll('[role="dialog"]')].some((d) => d.textContent?.includes('Create a new workspace or open an existing one.'))
  );
}

describe('two windows on one workspace file', () => {
  beforeAll(async () => {
    first = await launchApp();
    // The second application runs under a driver of its own, with its own data folder.
    const started = await startDriver(join(folder, 'second-data'));
    secondDriver = started.driver;
    second = await launchApp(started.port);
  });

  afterAll(async () => {
    await second?.deleteSession();
    await first?.deleteSession();
    secondDriver?.kill('SIGTERM');
    await removeFolder(folder);
  });

  afterEach(async (context) => {
    if (context.task.result?.state !== 'fail') return;
    await keepScreenshot(first, 'failed-instances-first');
    await keepScreenshot(second, 'failed-instances-second');
  });

  it('refuses the second window the file in every way, and the first goes on writing to it', async () => {
    const shared = join(folder, 'shared.quor');
    await newWorkspaceFromWelcome(first, shared);
    await clickIntoText(first);
    await typeText(first, 'first window');
    await until(() => storedBlocks(shared)[0] === 'first window', 'the first window’s text');
    const epub = join(folder, 'book.epub');
    await answerNextDialog(first, epub);
    await workspaceMenu(first, 'Export Book as EPUB');
    await until(() => (statSync(epub, { throwIfNoEntry: false })?.size ?? 0) > 0, 'the EPUB');

    // From the welcome dialog, Open and New onto the file: refused, and the dialog comes back.
    for (const button of ['Open Existing', 'New Workspace']) {
      await markToasts(second);
      await answerNextDialog(second, shared);
      await clickButton(second, button);
      await newToast(second, ALREADY_OPEN);
      await until(() => welcomeShown(second), `the welcome dialog after ${button}`);
    }
    await keepScreenshot(second, 'already-open-welcome');

    // From a workspace of its own, Open, Save As and Import onto the file: refused, its own stays open.
    const own = join(folder, 'own.quor');
    await newWorkspaceFromWelcome(second, own);
    for (const [item, answers] of [
      ['Open Workspace', [shared]],
      ['Save As', [shared]],
      ['Import EPUB', [epub, shared]]
    ] as const) {
      await markToasts(second);
      for (const answer of answers) await answerNextDialog(second, answer);
      await workspaceMenu(second, item);
      await newToast(second, ALREADY_OPEN);
      expect(await workspaceName(second)).toBe('own');
    }
    await keepScreenshot(second, 'already-open-workspace');
    await clickIntoText(second);
    await typeText(second, 'second window');
    await until(() => storedBlocks(own)[0] === 'second window', 'the second window’s text in its own file');

    await clickIntoText(first);
    await typeText(first, ', still');
    await until(() => storedBlocks(shared)[0] === 'first window, still', 'the first window’s next text');
    expect(await workspaceName(first)).toBe('shared');
  });
});
