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
import {
  blocksNow,
  fillDisk,
  mountSmallDisk,
  notSavedMark,
  sha256,
  typeUntilStored,
  unsavedQuestion,
  waitForToast
} from './support/failing-writes';
import { removeFolder } from './support/folders';
import { openFromWorkspaceMenu } from './support/prepared';
import {
  answerNextDialog,
  appPid,
  clickButton,
  clickSetting,
  clickIntoText,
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
  sidebarItemMenu,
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

const question = (): Promise<string | null> => unsavedQuestion(app);

function storedSettings(path: string): Record<string, unknown> | null {
  const rows = queryFile(path, "SELECT value FROM metadata WHERE key = 'settings'");
  return rows.length === 0 ? null : (JSON.parse(rows[0].value as string) as Record<string, unknown>);
}

const freshWorkspace = (label: string, where = folder): Promise<string> => numberedWorkspace(app, where, label);

/** The blocks of each snapshot of the first chapter, newest first. */
function historyBlocks(path: string): string[][] {
  const rows = queryFile(path, 'SELECT h.content FROM chapter_history h ORDER BY h.saved_at DESC, h.id DESC');
  return rows.map((row) => {
    const stored = JSON.parse(row.content as string) as { root: { children: { children?: { text?: string }[] }[] } } | null;
    return (stored?.root.children ?? []).map((block) => (block.children ?? []).map((leaf) => leaf.text ?? '').join(''));
  });
}

function storedMetadata(path: string, key: string): Record<string, unknown> | null {
  const rows = queryFile(path, `SELECT value FROM metadata WHERE key = '${key}'`);
  return rows.length === 0 ? null : (JSON.parse(rows[0].value as string) as Record<string, unknown>);
}

function chapterSlugs(path: string): string[] {
  return queryFile(path, 'SELECT slug FROM chapters ORDER BY position').map((row) => row.slug as string);
}

/** Clicks into the export metadata dialog's field `name` and types `text` there. */
async function typeIntoField(name: string, text: string): Promise<void> {
  const field = await app.$(`#meta-${name}`);
  await field.waitForClickable({ timeout: 5_000 });
  await field.click();
  await typeText(app, text);
}

async function fieldValue(name: string): Promise<string | null> {
  return app.execute((id: string) => (document.getElementById(id) as HTMLInputElement | null)?.value ?? null, `meta-${name}`);
}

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

  it('keeps the version saved with Ctrl+S, and stores it in the history once space returns', async (context) => {
    if (!privileged) return context.skip();
    const path = await freshWorkspace('version', disk);
    await typeUntilStored(app, path, 'one');
    const freeDisk = fillDisk(disk);
    try {
      await typeText(app, ' two');
      await app.keys(['Control', 's']);
      await waitForToast(app, 'Your text could not be saved: no space left on the disk (database or disk is full).');
      expect(historyBlocks(path)).toEqual([]);
      expect((await notSavedMark(app))?.title).toContain('the version of “Chapter 1” saved for its history');
    } finally {
      freeDisk();
    }
    await until(() => historyBlocks(path).length > 0, 'the saved version in the history', 15_000);
    expect(historyBlocks(path)).toEqual([['one two']]);
    expect(blocksNow(path)).toEqual(['one two']);
    await until(async () => (await notSavedMark(app)) === null, 'the mark to go');
  });

  it('shows an Author kept in a book’s metadata dialog when it opens again and through failed retries, and stores it with the next field', async (context) => {
    if (!privileged) return context.skip();
    const path = await freshWorkspace('metadata', disk);
    const key = 'export-metadata:book:series-1/book-1';
    const freeDisk = fillDisk(disk);
    try {
      await sidebarItemMenu(app, 'Book 1', 'Metadata...');
      await typeIntoField('author', 'Ann Author');
      await waitForToast(app, 'The export metadata could not be saved: no space left on the disk (database or disk is full).');
      await app.keys(['Escape']);
      await until(async () => !(await app.$('#meta-author').isExisting()), 'the dialog to close');
      await sidebarItemMenu(app, 'Book 1', 'Metadata...');
      await until(async () => (await fieldValue('author')) === 'Ann Author', 'the kept Author in the dialog opened again');
      // A retry fails every few seconds meanwhile; the field stays as it is.
      await new Promise((resolve) => setTimeout(resolve, 6_000));
      expect(await fieldValue('author')).toBe('Ann Author');
      await keepScreenshot(app, 'metadata-kept-author');
      await typeIntoField('publisher', 'House');
      await new Promise((resolve) => setTimeout(resolve, 1_000));
      expect(storedMetadata(path, key)).toBeNull();
    } finally {
      freeDisk();
    }
    await until(() => storedMetadata(path, key)?.publisher === 'House', 'both fields in the file', 15_000);
    expect(storedMetadata(path, key)).toEqual({ author: 'Ann Author', publisher: 'House' });
    await app.keys(['Escape']);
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

  it('writes the file again where it was when Save As picks its old path', async () => {
    const path = await freshWorkspace('same-place');
    await typeUntilStored(app, path, 'kept');
    rmSync(path);
    await typeText(app, ' here');
    await waitForToast(app, `“${path.slice(path.lastIndexOf('/') + 1)}” was moved or deleted. Use Save As to keep your work.`);
    await answerNextDialog(app, path);
    await app.keys(['Control', 'Shift', 's']);
    await until(() => existsSync(path) && blocksNow(path)?.[0] === 'kept here', 'the typed text in a file at the old path');
    await until(async () => (await notSavedMark(app)) === null, 'the mark to go');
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

describe('a deleted chapter whose text could not be saved', () => {
  it('leaves nothing of that text to the chapter added later with its slug', async () => {
    const path = await freshWorkspace('successor');
    await clickButton(app, '+ Add Chapter');
    await clickButton(app, '+ Add Chapter');
    await waitForEditorText(app, '');
    // The third chapter's text cannot be written, as on a full disk; everything else is stored.
    // Waits for the window's own writes, as a program that shares the file does.
    execFileSync('sqlite3', [
      '-cmd',
      '.timeout 5000',
      path,
      "CREATE TRIGGER refuse BEFORE UPDATE OF content ON chapters WHEN NEW.slug = 'chapter-3' BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END"
    ]);
    await clickIntoText(app);
    await typeText(app, 'gone with its chapter');
    await waitForToast(app, 'Your text could not be saved: no space left on the disk (database or disk is full).');

    await sidebarItemMenu(app, 'Chapter 3', 'Delete');
    await clickButton(app, 'Delete');
    await until(() => !chapterSlugs(path).includes('chapter-3'), 'the chapter deleted');
    await until(async () => (await notSavedMark(app)) === null, 'the mark to go');
    execFileSync('sqlite3', ['-cmd', '.timeout 5000', path, 'DROP TRIGGER refuse']);
    await clickButton(app, '+ Add Chapter');
    await until(() => chapterSlugs(path).includes('chapter-3'), 'a chapter with the slug again');
    await waitForEditorText(app, '');
    // Past the next retry: nothing kept comes back, in the window or in the file.
    await new Promise((resolve) => setTimeout(resolve, 6_000));
    expect(await editorText(app)).toBe('');
    expect(blocksNow(path, 'chapter-3')).toEqual([]);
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
  it('asks first, stays on Cancel, and closes once a Save As from the question stored everything in a new file', async () => {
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
    await until(() => !isRunning(pid), 'the application to end', 10_000);
    expect(blocksNow(copy)).toEqual(['last chapter']);
    expect(existsSync(path)).toBe(false);
  });
});
