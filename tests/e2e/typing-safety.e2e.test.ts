import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { type App, keepScreenshot, launchApp } from './support/app';
import { blocksNow, fillDisk, mountSmallDisk, notSavedMark, sha256, toasts, typeUntilStored, waitForToast } from './support/failing-writes';
import { removeFolder } from './support/folders';
import { openFromWorkspaceMenu } from './support/prepared';
import {
  clickButton,
  clickIntoText,
  clickMenuItem,
  clickSetting,
  newWorkspaceFromWelcome,
  numberedWorkspace,
  openSettings,
  queryFile,
  scratchFolder,
  settled,
  showSettingsPage,
  sidebarItemMenu,
  textOf,
  typeText,
  until
} from './support/workspace';

const READ_ONLY_NOTICE = 'This workspace is read-only: changes cannot be saved.';

const folder = scratchFolder('typing');
let app: App;

const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/** Whether the keyboard focus is in the chapter's text. */
async function focusIsInText(): Promise<boolean> {
  return app.execute(() => document.activeElement?.getAttribute('role') === 'textbox');
}

/** Every text stored anywhere in the workspace: chapter contents and snapshots. */
function everythingStored(path: string): string {
  return [
    ...queryFile(path, 'SELECT content FROM chapters'),
    ...queryFile(path, 'SELECT content FROM chapter_history')
  ]
    .map((row) => row.content as string)
    .join('\n');
}

const freshWorkspace = (label: string, where = folder): Promise<string> => numberedWorkspace(app, where, label);

beforeAll(async () => {
  app = await launchApp();
});

afterAll(async () => {
  await app?.deleteSession();
  await removeFolder(folder);
});

afterEach(async (context) => {
  if (context.task.result?.state === 'fail') await keepScreenshot(app, `failed-typing-${context.task.name.slice(0, 40)}`);
});

describe('typing in the window', () => {
  it('lands in the editor right after New and after Open, without a click', async () => {
    const first = join(folder, 'first.quor');
    await newWorkspaceFromWelcome(app, first);
    await until(focusIsInText, 'the caret after New');
    await typeText(app, 'first words');
    await until(() => blocksNow(first)?.[0] === 'first words', 'the words typed after New');

    const other = await freshWorkspace('other');
    await until(focusIsInText, 'the caret after New from the workspace menu');
    await typeText(app, 'other');
    await until(() => blocksNow(other)?.[0] === 'other', 'the words typed after New from the menu');
    await openFromWorkspaceMenu(app, first, 'first words');
    await until(focusIsInText, 'the caret after Open');
    await typeText(app, 'Opened ');
    await until(() => blocksNow(first)?.[0] === 'Opened first words', 'the words typed after Open');
  });

  it('takes no text while the book has no chapter, and takes the caret when one is added', async () => {
    const path = await freshWorkspace('empty-book');
    await typeUntilStored(app, path, 'gone');
    await sidebarItemMenu(app, 'Chapter 1', 'Delete');
    await clickButton(app, 'Delete');
    await until(async () => (await textOf(app, '[data-testid="no-chapter-hint"]')).includes('This book has no chapters yet.'), 'the hint');
    await settled(app);
    expect(await app.execute(() => document.querySelector('[role="textbox"]')?.getAttribute('contenteditable'))).toBe('false');
    expect(await textOf(app, '[data-testid="breadcrumb"]')).toBe('Series 1 \u203a Book 1 \u203a ');
    expect(await textOf(app, '[data-testid="chapter-heading"]')).toBe('');

    // Clicks into the paper and types: nothing is counted, shown or stored.
    await (await app.$('[data-testid="paper"]')).click();
    await typeText(app, 'lost words');
    await pause(800);
    expect(await textOf(app, '[data-testid="word-count"]')).toBe('0 words');
    await keepScreenshot(app, 'no-chapter-hint');

    await clickButton(app, '+ Add Chapter');
    await until(focusIsInText, 'the caret in the new chapter');
    await typeText(app, 'kept');
    await until(() => blocksNow(path)?.[0] === 'kept', 'the text of the new chapter');
    expect(everythingStored(path)).not.toContain('lost');
  });

  it('returns the focus to the text after the Insert menu and the action bar', async () => {
    const path = await freshWorkspace('insert');
    await clickIntoText(app);
    await typeText(app, 'Intro');
    const insertMenu = await app.$('button[aria-label="Insert"]');
    await insertMenu.click();
    await clickMenuItem(app, 'Scene Break');
    await until(focusIsInText, 'the focus back in the text after Scene Break');
    await typeText(app, 'after');
    await insertMenu.click();
    await clickMenuItem(app, 'Heading');
    await until(focusIsInText, 'the focus back in the text after Heading');
    await typeText(app, 'Title');
    // The action bar opened from the Insert menu, which gives the focus back to its button.
    await insertMenu.click();
    await clickMenuItem(app, 'Command Menu');
    await (await app.$('[data-slot="command-input"]')).waitForDisplayed();
    await typeText(app, 'Italic');
    await app.keys(['Enter']);
    await until(focusIsInText, 'the focus back in the text after the action bar');
    await typeText(app, 'slanted');
    await until(() => blocksNow(path)?.includes('Titleslanted') === true, 'the words after the action bar');
    expect(blocksNow(path)).toEqual(['Intro', '* * *', 'after', 'Titleslanted', '']);
    const stored = queryFile(path, "SELECT content FROM chapters WHERE slug = 'chapter-1'")[0].content as string;
    expect(stored).toMatch(/"format":2,[^}]*"text":"slanted"/u);
  });

  it('wraps a long chapter name inside the paper', async () => {
    await freshWorkspace('long-name');
    // No two equal letters side by side: the driver would drop the second.
    const name = 'abcdefghijklmnopqrstuvwxy'.repeat(20);
    await sidebarItemMenu(app, 'Chapter 1', 'Rename');
    const input = await app.$('input[placeholder="Name"]');
    await input.waitForDisplayed();
    // The prompt opens with the whole name selected: typing replaces it.
    await input.addValue(name);
    await app.keys(['Enter']);
    await until(async () => (await textOf(app, '[data-testid="chapter-heading"]')) === name, 'the long heading');
    const fit = await app.execute(() => {
      const box = (selector: string) => document.querySelector(selector)!.getBoundingClientRect();
      const heading = box('[data-testid="chapter-heading"]');
      const paper = box('[data-testid="paper"]');
      const text = document.querySelector('[role="textbox"]')!.parentElement!.getBoundingClientRect();
      const name = document.querySelector('[data-testid="chapter-heading"]')!;
      return {
        inside: heading.left >= paper.left && heading.right <= paper.right && heading.bottom <= paper.bottom,
        textFits: name.scrollWidth <= name.clientWidth,
        textShare: text.height / paper.height,
        pageWidth: document.documentElement.scrollWidth,
        window: innerWidth
      };
    });
    expect(fit.inside).toBe(true);
    expect(fit.textFits).toBe(true);
    // The heading leaves the text most of the page.
    expect(fit.textShare).toBeGreaterThan(0.5);
    expect(fit.pageWidth).toBeLessThanOrEqual(fit.window);
    await keepScreenshot(app, 'long-chapter-heading');
  });
});

describe('saves that fail', () => {
  // A tmpfs of our own to fill, and chattr for an immutable file: both need root, as the C++ copy tests do.
  const disk = join(folder, 'disk');
  let privileged = false;

  beforeAll(() => {
    privileged = mountSmallDisk(disk);
  });

  afterAll(() => {
    if (privileged) execFileSync('umount', [disk]);
  });

  it('shows the first failure of a run with a toast and a lasting mark, and clears the mark once a save succeeds', async (context) => {
    if (!privileged) context.skip();
    const path = await freshWorkspace('full', disk);
    await typeUntilStored(app, path, 'one');

    const freeDisk = fillDisk(disk);
    await typeText(app, ' two');
    await waitForToast(app, 'Your text could not be saved: no space left on the disk (database or disk is full).');
    expect((await notSavedMark(app))?.text).toBe('Not saved');
    await keepScreenshot(app, 'save-failed-toast');

    // Further failures of the same run raise no toast; the mark stays.
    await until(async () => (await toasts(app)).length === 0, 'the toast to time out', 15_000);
    await typeText(app, ' three');
    await pause(1_500);
    expect(await toasts(app)).toEqual([]);
    expect((await notSavedMark(app))?.text).toBe('Not saved');
    await keepScreenshot(app, 'save-failed-mark');
    // An explicit Save that fails says so again.
    await app.keys(['Control', 's']);
    await waitForToast(app, 'Your text could not be saved: no space left on the disk (database or disk is full).');

    freeDisk();
    await typeText(app, ' four');
    await until(async () => (await notSavedMark(app)) === null, 'the mark to go');
    // The retry of the kept text can succeed, and clear the mark, before the autosave of the last keys.
    await until(() => blocksNow(path)?.[0] === 'one two three four', 'everything typed to be stored');
  });

  it('tells at once that an immutable workspace is read-only, marks what cannot be kept, and leaves its bytes alone', async (context) => {
    if (!privileged) context.skip();
    const path = await freshWorkspace('read-only');
    await typeUntilStored(app, path, 'kept before');
    await freshWorkspace('elsewhere');

    execFileSync('chattr', ['+i', path]);
    try {
      const before = sha256(path);
      await openFromWorkspaceMenu(app, path, 'kept before');
      await waitForToast(app, READ_ONLY_NOTICE);
      await keepScreenshot(app, 'read-only-notice');
      await typeText(app, 'more ');
      await waitForToast(app, 'Your text could not be saved: the folder or file is read-only (attempt to write a readonly database).');
      expect((await notSavedMark(app))?.text).toBe('Not saved');

      await openSettings(app);
      await showSettingsPage(app, 'Editor');
      await clickSetting(app, 'Font Size', '+');
      await waitForToast(app, 'Your settings could not be saved: the folder or file is read-only (attempt to write a readonly database).');
      await app.keys(['Escape']);
      expect(sha256(path)).toBe(before);
    } finally {
      execFileSync('chattr', ['-i', path]);
    }

    // Writable again, but the window holds the file read-only until it opens it anew: leaving it
    // gives up what waits, once the user says so.
    const leaving = freshWorkspace('elsewhere');
    await clickButton(app, 'Continue Anyway');
    await leaving;
    // Opening it again raises no notice, and the probe leaves every byte as it was.
    await until(async () => !(await toasts(app)).includes(READ_ONLY_NOTICE), 'the notice to go', 15_000);
    const writable = sha256(path);
    await openFromWorkspaceMenu(app, path, 'kept before');
    await until(focusIsInText, 'the opened workspace ready for typing');
    expect(await toasts(app)).not.toContain(READ_ONLY_NOTICE);
    expect(await notSavedMark(app)).toBeNull();
    expect(sha256(path)).toBe(writable);
  });
});
