/**
 * What an author meets when the workspace file cannot take writes: a full disk, a file another
 * program moved away, a read-only folder, another program's database. Everything typed or set is
 * read back from the files.
 */
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { type App, keepScreenshot, launchApp } from './support/app';
import { blocksNow, fillDisk, mountSmallDisk, notSavedMark, sha256, typeUntilStored, waitForToast } from './support/failing-writes';
import { removeFolder } from './support/folders';
import { openFromWorkspaceMenu } from './support/prepared';
import {
  answerNextDialog,
  appPid,
  clickButton,
  clickSetting,
  clickSidebarEntry,
  closeLikeWindowManager,
  editorText,
  isRunning,
  newWorkspaceFromMenu,
  newWorkspaceFromWelcome,
  numberedWorkspace,
  openSettings,
  queryFile,
  scratchFolder,
  showSettingsPage,
  typeText,
  until,
  waitForEditorText,
  workspaceMenu
} from './support/workspace';

const folder = scratchFolder('unsaved');
// A tmpfs of our own to fill, and chattr for a read-only folder: both need root.
const disk = join(folder, 'disk');
let privileged = false;
let app: App;

/** The question asked before unsaved work is given up, or null while none is shown. */
async function question(): Promise<string | null> {
  return app.execute(() => {
    const dialog = document.querySelector('[data-testid="unsaved-question"]');
    return dialog?.getAttribute('data-state') === 'open' ? (dialog.textContent ?? '') : null;
  });
}

function storedSettings(path: string): Record<string, unknown> | null {
  const rows = queryFile(path, "SELECT value FROM metadata WHERE key = 'settings'");
  return rows.length === 0 ? null : (JSON.parse(rows[0].value as string) as Record<string, unknown>);
}

const freshWorkspace = (label: string, where = folder): Promise<string> => numberedWorkspace(app, where, label);

beforeAll(async () => {
  privileged = mountSmallDisk(disk);
  app = await launchApp();
  await newWorkspaceFromWelcome(app, join(folder, 'first.quor'));
});

afterAll(async () => {
  await app?.deleteSession().catch(() => undefined);
  if (privileged) execFileSync('umount', [disk]);
  await removeFolder(folder);
});

afterEach(async (context) => {
  if (context.task.result?.state === 'fail') await keepScreenshot(app, `failed-unsaved-${context.task.name.slice(0, 40)}`);
});

describe('on a full disk', () => {
  it('keeps a chapter’s text after the user moved to another one, shows it there, and stores it once space returns', async (context) => {
    if (!privileged) return context.skip();
    const path = await freshWorkspace('full', disk);
    await clickButton(app, '+ Add Chapter');
    await clickSidebarEntry(app, 'Chapter 1');
    await waitForEditorText(app, '');
    await typeUntilStored(app, path, 'one');

    const freeDisk = fillDisk(disk);
    try {
      await typeText(app, ' two');
      await waitForToast(app, 'Your text could not be saved: no space left on the disk (database or disk is full).');
      await clickSidebarEntry(app, 'Chapter 2');
      await waitForEditorText(app, '');
      const mark = await notSavedMark(app);
      expect(mark?.text).toBe('Not saved');
      expect(mark?.title).toMatch(/^One change not saved yet: the text of “Chapter 1”\. The last try failed: no space left on the disk/u);
      await keepScreenshot(app, 'unsaved-mark');

      // Back in the chapter, the text typed is there, not the one stored.
      await clickSidebarEntry(app, 'Chapter 1');
      await waitForEditorText(app, 'one two');
      await clickSidebarEntry(app, 'Chapter 2');
      await waitForEditorText(app, '');
      expect(blocksNow(path)).toEqual(['one']);
      expect((await notSavedMark(app))?.text).toBe('Not saved');
    } finally {
      freeDisk();
    }
    // Nobody types: the window tries again on its own.
    await until(() => blocksNow(path)?.[0] === 'one two', 'the kept text to be stored', 15_000);
    await until(async () => (await notSavedMark(app)) === null, 'the mark to go');
  });

  it('stores a setting changed while the disk was full once space returns', async (context) => {
    if (!privileged) return context.skip();
    const path = await freshWorkspace('setting', disk);
    const freeDisk = fillDisk(disk);
    try {
      await openSettings(app);
      await showSettingsPage(app, 'Editor');
      await clickSetting(app, 'Font Size', '+');
      await waitForToast(app, 'Your settings could not be saved: no space left on the disk (database or disk is full).');
      await app.keys(['Escape']);
      expect(storedSettings(path)?.editorFontSize).not.toBe(19);
    } finally {
      freeDisk();
    }
    await until(() => storedSettings(path)?.editorFontSize === 19, 'the font size to be stored', 15_000);
    await until(async () => (await notSavedMark(app)) === null, 'the mark to go');
  });
});

describe('a workspace file moved away while open', () => {
  it('says so plainly, and Save As keeps everything typed in a new file', async () => {
    const path = await freshWorkspace('novel');
    await typeUntilStored(app, path, 'kept');
    const away = join(folder, 'moved-away.quor');
    renameSync(path, away);

    await typeText(app, ' words');
    await waitForToast(app, `“${path.slice(path.lastIndexOf('/') + 1)}” was moved or deleted. Use Save As to keep your work.`);
    await keepScreenshot(app, 'moved-file-message');
    expect(blocksNow(away)).toEqual(['kept']);

    const copy = join(folder, 'rescued.quor');
    await answerNextDialog(app, copy);
    await app.keys(['Control', 'Shift', 's']);
    await until(() => existsSync(copy) && blocksNow(copy)?.[0] === 'kept words', 'the typed text in the new file');
    await until(async () => (await notSavedMark(app)) === null, 'the mark to go');
    expect(existsSync(path)).toBe(false);
  });

  it('creates no file where it was when an Open fails, and keeps it open', async () => {
    const path = await freshWorkspace('gone');
    await typeUntilStored(app, path, 'still here');
    rmSync(path);
    const notes = join(folder, 'notes.quor');
    writeFileSync(notes, 'Shopping list\n'.repeat(100));
    await answerNextDialog(app, notes);
    await workspaceMenu(app, 'Open Workspace');
    const name = path.slice(path.lastIndexOf('/') + 1);
    await waitForToast(app, `“notes.quor” could not be opened: it is damaged or not a workspace (file is not a database). “${name}” is still open.`);
    expect(existsSync(path)).toBe(false);
    expect(await editorText(app)).toBe('still here');
  });
});

describe('files the window cannot write', () => {
  it('announces a read-only folder at open and leaves the file as it was', async (context) => {
    if (!privileged) return context.skip();
    const shelf = join(folder, 'shelf');
    mkdirSync(shelf);
    const path = join(shelf, 'shelved.quor');
    await newWorkspaceFromMenu(app, path);
    await typeUntilStored(app, path, 'on the shelf');
    await freshWorkspace('beside');
    execFileSync('chattr', ['+i', shelf]);
    try {
      const before = sha256(path);
      await openFromWorkspaceMenu(app, path, 'on the shelf');
      await waitForToast(app, 'This workspace is read-only: changes cannot be saved.');
      expect(sha256(path)).toBe(before);
      expect(existsSync(`${path}-journal`)).toBe(false);
    } finally {
      execFileSync('chattr', ['-i', shelf]);
    }
  });

  it('refuses another program’s database in WAL mode and leaves every byte of it as it was', async () => {
    const shown = await freshWorkspace('shown');
    const wal = join(folder, 'their-notes.quor');
    execFileSync('sqlite3', [wal, "PRAGMA journal_mode = WAL; CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('theirs');"]);
    const before = sha256(wal);
    await answerNextDialog(app, wal);
    await workspaceMenu(app, 'Open Workspace');
    const name = shown.slice(shown.lastIndexOf('/') + 1);
    await waitForToast(app, `“their-notes.quor” could not be opened: it holds no workspace. “${name}” is still open.`);
    expect(sha256(wal)).toBe(before);
    expect(existsSync(`${wal}-wal`)).toBe(false);
  });
});

describe('closing while something is not saved', () => {
  it('asks first, stays on Cancel, reaches Save As, and then closes without a question', async () => {
    const path = await freshWorkspace('closing');
    await typeUntilStored(app, path, 'last');
    rmSync(path);
    await typeText(app, ' chapter');
    await until(async () => (await notSavedMark(app)) !== null, 'the mark');
    const pid = appPid();

    closeLikeWindowManager(pid);
    await until(async () => (await question()) !== null, 'the question');
    expect(await question()).toContain('Some changes could not be saved');
    expect(await question()).toContain(
      `“${path.slice(path.lastIndexOf('/') + 1)}” was moved or deleted, so one change could not be saved. If you close the window now, it is lost.`
    );
    await keepScreenshot(app, 'close-question');
    await clickButton(app, 'Cancel');
    await until(async () => (await question()) === null, 'the question to go');
    // Well past the time a close may take: the window stays.
    await new Promise((resolve) => setTimeout(resolve, 4_000));
    expect(isRunning(pid)).toBe(true);

    closeLikeWindowManager(pid);
    await until(async () => (await question()) !== null, 'the question again');
    const copy = join(folder, 'closing-copy.quor');
    await answerNextDialog(app, copy);
    await clickButton(app, 'Save As…');
    await until(() => existsSync(copy) && blocksNow(copy)?.[0] === 'last chapter', 'the text in the new file');
    await until(async () => (await notSavedMark(app)) === null, 'the mark to go');

    closeLikeWindowManager(pid);
    await until(() => !isRunning(pid), 'the application to end', 10_000);
    expect(existsSync(path)).toBe(false);
  });
});
