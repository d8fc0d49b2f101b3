/**
 * Backups as an author meets them in the real window: made on open, on close, before a book is
 * deleted and by hand, restored as a new file, offered for a damaged workspace, pruned to the
 * setting and one per day, and a full disk said once while the writing goes on. Everything is
 * read back from the files, with the data folder ($XDG_DATA_HOME) one of the test's own.
 */
import type { ChildProcess } from 'node:child_process';
import { copyFileSync, mkdirSync, truncateSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { AUTOMATION_SHOWN_DIALOGS, AUTOMATION_SHOWN_FOLDERS, type ShownDialog } from '../../ui/host/commands';
import { type App, invokeFromPage, keepScreenshot, launchApp } from './support/app';
import {
  backupFiles,
  backupFolderOf,
  backupIndex,
  backupReasons,
  newestBackupFor
} from './support/backups';
import { startDriver, stopDriver } from './support/driver';
import { fillDisk, mountSmallDisk, toasts, typeUntilStored, waitForToast } from './support/failing-writes';
import { removeFolder } from './support/folders';
import {
  answerNextDialog,
  appPid,
  clickButton,
  clickSetting,
  clickSidebarEntry,
  closeLikeWindowManager,
  isRunning,
  newWorkspace,
  openSettings,
  pressKeys,
  queryFile,
  scratchFolder,
  settled,
  showSettingsPage,
  sidebarItemMenu,
  storedBlocks,
  typeText,
  until,
  waitForEditorText,
  workspaceMenu
} from './support/workspace';

const folder = scratchFolder('backups');
const dataHome = join(folder, 'data');
let driver: ChildProcess;
let port = 0;
let app: App | undefined;

async function start(): Promise<App> {
  app = await launchApp(port);
  return app;
}

async function stop(): Promise<void> {
  await app?.deleteSession().catch(() => undefined);
  app = undefined;
}

/** The backups folder of `<stem>.quor`, once its first backup is there. */
async function backupsOf(stem: string): Promise<string> {
  let found: string | null = null;
  await until(() => (found = backupFolderOf(dataHome, stem)) !== null && backupFiles(found).length > 0, `a backup of ${stem}`);
  return found!;
}

async function waitForBackup(backups: string, reason: string): Promise<string> {
  await until(() => backupReasons(backups).includes(reason), `a backup ${reason}`);
  return newestBackupFor(backups, reason);
}

function integrity(path: string): unknown {
  return queryFile(path, 'PRAGMA integrity_check')[0]?.integrity_check;
}

async function sheetRows(session: App): Promise<string[]> {
  return session.execute(() =>
    [...document.querySelectorAll('[data-testid="backup-sheet"] [data-backup-file]')].map((row) => row.getAttribute('data-backup-file') ?? '')
  );
}

async function shownDialogs(session: App): Promise<ShownDialog[]> {
  return (await invokeFromPage(session, AUTOMATION_SHOWN_DIALOGS)).ok ?? [];
}

beforeAll(async () => {
  mkdirSync(dataHome, { recursive: true });
  ({ port, driver } = await startDriver(dataHome));
});

afterEach(async (context) => {
  if (context.task.result?.state === 'fail' && app) await keepScreenshot(app, `failed-backups-${context.task.name.slice(0, 40)}`);
  await stop();
});

afterAll(async () => {
  if (driver) await stopDriver(driver);
  await removeFolder(folder);
});

describe('backups', () => {
  it('makes one on open and one on close that holds the last words typed and passes its integrity check', async () => {
    const session = await start();
    const path = join(folder, 'Closing.quor');
    await newWorkspace(session, path);
    const backups = await backupsOf('Closing');
    await typeUntilStored(session, path, 'the last words typed');
    const pid = appPid(driver.pid);
    closeLikeWindowManager(pid);
    await until(() => !isRunning(pid), 'the application to end', 20_000);

    expect(backupReasons(backups)).toEqual(['on close', 'on open']);
    const onClose = newestBackupFor(backups, 'on close');
    expect(storedBlocks(onClose)).toEqual(['the last words typed']);
    expect(integrity(onClose)).toBe('ok');
    // The one on open holds the workspace as it was opened.
    expect(storedBlocks(newestBackupFor(backups, 'on open'))).toEqual([]);
  });

  it('backs up before a book is deleted, and restores that backup as a new file that opens while the original stays', async () => {
    const session = await start();
    const path = join(folder, 'Saga.quor');
    await newWorkspace(session, path);
    await typeUntilStored(session, path, 'In the first book.');
    const backups = await backupsOf('Saga');
    await clickSidebarEntry(session, '+ Add Book');
    await waitForEditorText(session, '');
    await sidebarItemMenu(session, 'Book 1', 'Delete');
    await clickButton(session, 'Delete');
    await until(() => queryFile(path, "SELECT 1 FROM books WHERE slug = 'book-1'").length === 0, 'the book to be deleted');

    const beforeDelete = await waitForBackup(backups, 'before deleting the book “Book 1”');
    expect(storedBlocks(beforeDelete, 'series-1', 'book-1', 'chapter-1')).toEqual(['In the first book.']);
    expect(integrity(beforeDelete)).toBe('ok');
    const facts = backupIndex(backups).get(beforeDelete.slice(backups.length + 1));
    expect([facts?.chapters, facts?.words]).toEqual([2, 4]);

    // Leaving it writes what the window holds; what it stores stays as it is.
    const stored = () => [queryFile(path, 'SELECT slug FROM books'), storedBlocks(path, 'series-1', 'book-2', 'chapter-1').join('')];
    const original = stored();
    await workspaceMenu(session, 'Restore from Backup…');
    await until(async () => (await sheetRows(session)).length === backupFiles(backups).length, 'the backups in the sheet');
    await keepScreenshot(session, 'backup-sheet');
    expect(await sheetRows(session)).toEqual(backupFiles(backups));
    const restored = join(folder, 'Saga restored.quor');
    await answerNextDialog(session, restored);
    await (await session.$(`[data-backup-file="${beforeDelete.slice(backups.length + 1)}"]`)).click();
    await waitForEditorText(session, 'In the first book.');
    await waitForToast(session, 'The backup was restored as “Saga restored.quor”.');

    const saveDialog = (await shownDialogs(session)).at(-1);
    expect(saveDialog?.kind).toBe('save');
    expect(saveDialog?.defaultName).toMatch(/^Saga \(restored \d{4}-\d{2}-\d{2} \d{2}\.\d{2}\)\.quor$/u);
    expect((saveDialog as ShownDialog & { folder?: string }).folder).toBe(folder);
    expect(storedBlocks(restored, 'series-1', 'book-1', 'chapter-1')).toEqual(['In the first book.']);
    expect(stored()).toEqual(original);
    // The restored copy is a workspace of its own, with backups of its own.
    expect(await backupsOf('Saga restored')).not.toBe(backups);
  });

  it('backs up before a snapshot is restored, holding the text the restore replaces', async () => {
    const session = await start();
    const path = join(folder, 'Versions.quor');
    await newWorkspace(session, path);
    await typeUntilStored(session, path, 'first');
    await pressKeys(session, ['Control', 's']);
    await waitForToast(session, 'Saved');
    await typeText(session, ' and second');
    await until(() => storedBlocks(path)[0] === 'first and second', 'the second version in the file');
    const backups = await backupsOf('Versions');

    await sidebarItemMenu(session, 'Chapter 1', 'Restore Chapter...');
    await until(async () => (await session.$$('[data-history-entry]').length) === 1, 'the saved version');
    await settled(session);
    const entry = await session.$('[data-history-entry]');
    await (await entry.$('button[aria-label="Restore this version"]')).click();
    const confirm = await entry.$('button=Restore');
    await confirm.waitForClickable({ timeout: 5_000 });
    await confirm.click();
    await waitForEditorText(session, 'first');

    const beforeRestore = await waitForBackup(backups, 'before restoring a snapshot of “Chapter 1”');
    expect(storedBlocks(beforeRestore)).toEqual(['first and second']);
    expect(storedBlocks(path)).toEqual(['first']);
  });

  it('offers the backups of a truncated workspace in the message that says it cannot be opened, from the welcome dialog on', async () => {
    const first = await start();
    const damaged = join(folder, 'Damaged.quor');
    await newWorkspace(first, damaged);
    await typeUntilStored(first, damaged, 'Words worth keeping.');
    await workspaceMenu(first, 'Back Up Now');
    await waitForToast(first, 'Backed up');
    const backups = await backupsOf('Damaged');
    await waitForBackup(backups, 'by hand');
    // Nothing changed since the backup by hand: the close makes none.
    await stop();
    truncateSync(damaged, Math.floor(statSync(damaged).size / 2));

    // The next start: no workspace is open, the file is picked in the welcome dialog.
    const session = await start();
    await answerNextDialog(session, damaged);
    await clickButton(session, 'Open Existing');
    const offer = await session.$('[data-testid="backup-offer"]');
    await offer.waitForDisplayed({ timeout: 10_000 });
    await keepScreenshot(session, 'backup-offer');
    expect(await offer.getText()).toMatch(
      /“Damaged\.quor” could not be opened: it is damaged or not a workspace \(database disk image is malformed\)\. There are 2 backups of it; the newest was made /u
    );
    // The welcome dialog waits behind the message and the sheet, and is not drawn over them.
    expect(await session.$('button=Open Existing').isDisplayed()).toBe(false);
    await clickButton(session, 'Restore from Backup…');
    await until(async () => (await sheetRows(session)).length === 2, 'the damaged file’s backups in the sheet');
    const restored = join(folder, 'Damaged restored.quor');
    await answerNextDialog(session, restored);
    await (await session.$(`[data-backup-file="${backupFiles(backups)[0]}"]`)).click();
    await waitForEditorText(session, 'Words worth keeping.');
    expect(storedBlocks(restored)).toEqual(['Words worth keeping.']);
    expect(await session.$('button=Open Existing').isDisplayed()).toBe(false);
  });

  it('keeps the count the settings ask for, and the newest backup of each of the last 14 days', async () => {
    const session = await start();
    const path = join(folder, 'Daily.quor');
    await newWorkspace(session, path);
    const backups = await backupsOf('Daily');
    // Two weeks and more of backups made on earlier days: two on the third day back.
    const day = (back: number) => {
      const date = new Date();
      date.setDate(date.getDate() - back);
      return `${date.getFullYear()}-${String(date.getMonth() + 1).padStart(2, '0')}-${String(date.getDate()).padStart(2, '0')}`;
    };
    const earlier = Array.from({ length: 20 }, (_, i) => `${day(i + 1)} 12.00.00.quor`);
    for (const name of [...earlier, `${day(3)} 08.00.00.quor`]) copyFileSync(path, join(backups, name));

    await openSettings(session);
    await showSettingsPage(session, 'Backups');
    await clickSetting(session, 'Backups to Keep', '5');
    await until(() => JSON.parse(queryFile(path, "SELECT value FROM metadata WHERE key = 'settings'")[0]?.value as string ?? '{}').backupsKept === 5, 'the setting to be stored');
    await keepScreenshot(session, 'backups-settings');
    await session.keys(['Escape']);
    await settled(session);
    for (let i = 0; i < 7; i += 1) {
      const newest = backupFiles(backups)[0];
      await workspaceMenu(session, 'Back Up Now');
      await until(() => backupFiles(backups)[0] !== newest, 'the backup');
      await settled(session);
    }

    const files = backupFiles(backups);
    const today = files.filter((name) => name.startsWith(day(0)));
    expect(today).toHaveLength(5);
    expect(files.filter((name) => !name.startsWith(day(0)))).toEqual(earlier.slice(0, 13));
    expect(today.map((name) => backupIndex(backups).get(name)?.reason)).toEqual(Array(5).fill('by hand'));
  });
});

describe('a backup on a full disk', () => {
  const disk = join(folder, 'disk');
  let diskDriver: ChildProcess | undefined;

  afterAll(async () => {
    if (diskDriver) await stopDriver(diskDriver);
  });

  it('says so once, goes on writing, says so again when asked, and backs up once space returns', async (context) => {
    if (!mountSmallDisk(disk)) return context.skip();
    let freeDisk: (() => void) | undefined;
    try {
      const started = await startDriver(disk);
      diskDriver = started.driver;
      const session = (app = await launchApp(started.port));
      // The log folder is made as the program starts; then the disk fills.
      freeDisk = fillDisk(disk);
      const path = join(folder, 'Full.quor');
      await newWorkspace(session, path);
      const failure = /^The backup could not be made: no space left on the disk \(.+\)\. It will be tried again\.$/u;
      const failureToasts = async () => (await toasts(session)).filter((text) => failure.test(text));
      await until(async () => (await failureToasts()).length === 1, 'the failure to be told');
      await typeUntilStored(session, path, 'Writing goes on.');

      // Told once: an occasion that fails again stays quiet.
      await until(async () => (await failureToasts()).length === 0, 'the toast to go', 15_000);
      await clickSidebarEntry(session, '+ Add Book');
      await sidebarItemMenu(session, 'Book 2', 'Delete');
      await clickButton(session, 'Delete');
      await until(() => queryFile(path, "SELECT 1 FROM books WHERE slug = 'book-2'").length === 0, 'the book to be deleted');
      await session.pause(500);
      expect(await failureToasts()).toEqual([]);

      await openSettings(session);
      await showSettingsPage(session, 'Backups');
      await clickButton(session, 'Back Up Now');
      await until(async () => (await failureToasts()).length === 1, 'the failure to be told when asked');
      const status = await (await session.$('[data-testid="backup-status"]')).getText();
      expect(status).toMatch(/^The last backup failed \(.+\): no space left on the disk \(.+\)\.$/u);
      await keepScreenshot(session, 'backup-failed');

      freeDisk();
      freeDisk = undefined;
      await clickButton(session, 'Back Up Now');
      await waitForToast(session, 'Backed up');
      const backups = backupFolderOf(disk, 'Full')!;
      expect(storedBlocks(newestBackupFor(backups, 'by hand'))).toEqual(['Writing goes on.']);
      await until(async () => /^Last backup: .+ \(by hand\)\.$/u.test(await (await session.$('[data-testid="backup-status"]')).getText()), 'the status');

      await clickButton(session, 'Show Backups Folder');
      expect((await invokeFromPage(session, AUTOMATION_SHOWN_FOLDERS)).ok?.at(-1)).toBe(backups);
    } finally {
      freeDisk?.();
      await stop();
      if (diskDriver) await stopDriver(diskDriver);
      diskDriver = undefined;
      await removeFolder(join(disk, 'com.kajru.quor-tolvane')).catch(() => undefined);
      await import('node:child_process').then(({ execFileSync }) => execFileSync('umount', ['-l', disk]));
    }
  });
});
