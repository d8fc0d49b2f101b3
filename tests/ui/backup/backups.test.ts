/**
 * The window's backups of the open workspace, against the real host through the test bridge: the
 * identifier a workspace keeps, the occasions, a failure said once, the restore and the offer of
 * backups for a file that cannot be opened. The backups are read back from the bridge's data folder.
 */
import { copyFileSync, existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, truncateSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { toast } from 'svelte-sonner';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { BACKUP_INTERVAL_MS, WorkspaceBackups } from '../../../ui/backup/backups.svelte';
import { listBackups } from '../../../ui/backup/host';
import { identifierOfPath, WORKSPACE_ID_KEY } from '../../../ui/backup/identity';
import { BackupRestore, openRestoredCopy } from '../../../ui/backup/restore.svelte';
import { invokeCommand } from '../../../ui/data/commands';
import { DEFAULT_SETTINGS, settingsStore } from '../../../ui/data/settings.svelte';
import { workspaceApi } from '../../../ui/data/workspace';
import { AUTOMATION_ANSWER_DIALOG, DIALOG_SAVE } from '../../../ui/host/commands';
import { type Bridge, startBridge } from '../support/bridge';

const folder = mkdtempSync(join(tmpdir(), 'quor-backups-'));
let serial = 0;

function workspacePath(stem: string): string {
  serial += 1;
  return join(folder, `${stem}-${serial}.quor`);
}

/**
 * A host for the tests of a `describe`, with a data folder of its own, and the answers of the
 * `backup:run` commands sent to it.
 */
function useHost(label: string): { dataHome: string; runs: Promise<string>[] } {
  const host = { dataHome: mkdtempSync(join(tmpdir(), `quor-backups-${label}-`)), runs: [] as Promise<string>[] };
  let bridge: Bridge;
  beforeAll(async () => {
    bridge = await startBridge({ dataHome: host.dataHome });
    host.runs = watchBackupRuns();
  });
  afterAll(async () => {
    await bridge.stop();
    rmSync(host.dataHome, { recursive: true, force: true });
  });
  return host;
}

function backupsRoot(dataHome: string): string {
  return join(dataHome, 'com.kajru.quor-tolvane', 'backups');
}

/** The answers of the `backup:run` commands the page sent, for a test to wait on what a timer started. */
function watchBackupRuns(): Promise<string>[] {
  const runs: Promise<string>[] = [];
  const host = (globalThis as unknown as { window: { __QUOR_IPC__: { invoke(c: string, a: string): Promise<string> } } }).window;
  const inner = host.__QUOR_IPC__;
  host.__QUOR_IPC__ = {
    ...inner,
    invoke(command, argsJson) {
      const answer = inner.invoke(command, argsJson);
      if (command === 'backup:run') runs.push(answer.catch((error: unknown) => String(error)));
      return answer;
    }
  };
  return runs;
}

async function newWorkspace(stem: string): Promise<string> {
  const path = workspacePath(stem);
  await workspaceApi.newWorkspace(path, stem);
  return path;
}

async function pick(path: string): Promise<void> {
  await invokeCommand(AUTOMATION_ANSWER_DIALOG, { answer: path });
  await invokeCommand(DIALOG_SAVE, { options: {} });
}

beforeEach(() => {
  Object.assign(settingsStore, DEFAULT_SETTINGS);
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

afterAll(() => rmSync(folder, { recursive: true, force: true }));

describe('with a data folder that takes backups', () => {
  const host = useHost('data');

  it('gives a workspace an identifier it keeps, and backs it up on open until the newest backup holds it', async () => {
    const backups = new WorkspaceBackups();
    const path = await newWorkspace('Novel');
    await backups.attach(path);
    await backups.openBackup;
    const id = await workspaceApi.getMetadata(WORKSPACE_ID_KEY);
    expect(id).toMatch(/^[0-9a-f]{8}$/u);
    let listing = await listBackups();
    expect(listing.folder).toBe(`Novel-${serial} ${id}`);
    expect(listing.backups.map(({ reason, chapters, words }) => [reason, chapters, words])).toEqual([['on open', 1, 0]]);
    expect(backups.lastGood?.file).toBe(listing.backups[0].file);

    // Opened again unchanged: the newest backup already holds it.
    await workspaceApi.openWorkspace(await newWorkspace('Other'));
    await workspaceApi.openWorkspace(path);
    await backups.attach(path);
    await backups.openBackup;
    expect((await listBackups()).backups).toHaveLength(1);
    expect(await workspaceApi.getMetadata(WORKSPACE_ID_KEY)).toBe(id);

    await workspaceApi.addChapter('series-1', 'book-1', 'Chapter 2');
    await workspaceApi.openWorkspace(path);
    await backups.attach(path);
    await backups.openBackup;
    listing = await listBackups();
    expect(listing.backups.map(({ reason, chapters }) => [reason, chapters])).toEqual([
      ['on open', 2],
      ['on open', 1]
    ]);
  });

  it('gives a copy of a workspace an identifier of its own, so that their backups stay apart', async () => {
    const backups = new WorkspaceBackups();
    const path = await newWorkspace('Original');
    await backups.attach(path);
    await backups.openBackup;
    const original = await workspaceApi.getMetadata(WORKSPACE_ID_KEY);
    const copy = workspacePath('Copy');
    copyFileSync(path, copy);
    await workspaceApi.openWorkspace(copy);
    await backups.attach(copy);
    await backups.openBackup;
    const own = await workspaceApi.getMetadata(WORKSPACE_ID_KEY);
    expect(own).toMatch(/^[0-9a-f]{8}$/u);
    expect(own).not.toBe(original);
    expect((await listBackups()).folder).toBe(`Copy-${serial} ${own}`);
  });

  it('draws the identifier of a workspace that takes no writes from its path, and still backs it up', async () => {
    const backups = new WorkspaceBackups();
    const path = await newWorkspace('Shelf');
    const readOnly = `file:${path}?mode=ro`;
    await workspaceApi.openWorkspace(readOnly);
    await backups.attach(readOnly);
    await backups.openBackup;
    expect(await workspaceApi.getMetadata(WORKSPACE_ID_KEY)).toBeNull();
    const listing = await listBackups();
    expect(listing.folder).toBe(`Shelf-${serial} ${await identifierOfPath(readOnly)}`);
    expect(listing.backups.map(({ reason }) => reason)).toEqual(['on open']);
  });

  it('backs up every 10 minutes while the workspace changes, and not while it stays as it is', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    const backups = new WorkspaceBackups();
    const path = await newWorkspace('Timed');
    await backups.attach(path);
    await backups.openBackup;
    const reasons = async () => (await listBackups()).backups.map(({ reason }) => reason);

    vi.advanceTimersByTime(BACKUP_INTERVAL_MS);
    expect(JSON.parse(await host.runs.at(-1)!)).toEqual({ skipped: 'unchanged' });
    await workspaceApi.addChapter('series-1', 'book-1', 'Chapter 2');
    vi.advanceTimersByTime(BACKUP_INTERVAL_MS - 1);
    const sent = host.runs.length;
    vi.advanceTimersByTime(1);
    expect(host.runs.length).toBe(sent + 1);
    await host.runs.at(-1);
    expect(await reasons()).toEqual(['every 10 minutes', 'on open']);

    // Turned off, the timer makes none.
    settingsStore.backupsEnabled = false;
    await workspaceApi.addChapter('series-1', 'book-1', 'Chapter 3');
    vi.advanceTimersByTime(BACKUP_INTERVAL_MS);
    expect(host.runs.length).toBe(sent + 1);
  });

  it('restores a backup to the picked path as a workspace that opens, and refuses a damaged one with nothing written', async () => {
    const backups = new WorkspaceBackups();
    const path = await newWorkspace('Keep');
    await workspaceApi.renameChapter('series-1', 'book-1', 'chapter-1', 'The Beginning');
    await backups.attach(path);
    await backups.openBackup;
    const { folder: backupFolder, backups: made } = await listBackups();

    const restored = workspacePath('Keep restored');
    await pick(restored);
    const tree = await openRestoredCopy(backupFolder!, made[0].file, restored);
    expect(tree.series[0].books[0].chapters[0].name).toBe('The Beginning');
    expect(workspaceApi.currentWorkspacePath()).toBe(restored);

    const backupFile = join(backupsRoot(host.dataHome), backupFolder!, made[0].file);
    truncateSync(backupFile, 3000);
    const refused = workspacePath('Refused');
    await pick(refused);
    await expect(openRestoredCopy(backupFolder!, made[0].file, refused)).rejects.toThrow(
      /^The backup could not be restored: it is damaged \(.+\)\.$/u
    );
    expect(existsSync(refused)).toBe(false);
    expect(workspaceApi.currentWorkspacePath()).toBe(restored);
  });

  it('offers the backups of a workspace file that cannot be opened, and nothing for another failure', async () => {
    const backups = new WorkspaceBackups();
    const path = await newWorkspace('Broken');
    await backups.attach(path);
    await backups.openBackup;
    await workspaceApi.openWorkspace(await newWorkspace('Elsewhere'));
    writeFileSync(path, 'not a workspace, not even a database. '.repeat(40));
    const restore = new BackupRestore();
    const failure = await workspaceApi.openWorkspace(path).catch((error: unknown) => error);
    expect(await restore.offerFor(path, failure)).toBe(true);
    expect(restore.offer?.message).toMatch(
      /^“Broken-\d+\.quor” could not be opened: it is damaged or not a workspace \(file is not a database\)\. “Elsewhere-\d+\.quor” is still open\. There is a backup of it, made .+\.$/u
    );
    restore.showOffered();
    expect(restore.sheetOpen).toBe(true);
    expect(restore.choice?.backups).toHaveLength(1);
    expect(restore.choice?.path).toBe(path);

    const missing = workspacePath('Missing');
    const other = await workspaceApi.openWorkspace(missing).catch((error: unknown) => error);
    expect(await new BackupRestore().offerFor(missing, other)).toBe(false);
  });
});

describe('with a data folder where no backup can be made', () => {
  const host = useHost('blocked');
  const blocker = join(host.dataHome, 'com.kajru.quor-tolvane');

  it('says a failure once until a backup succeeds again, always when asked, and lets the action that waited go on', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    const told = vi.spyOn(toast, 'error');
    const succeeded = vi.spyOn(toast, 'success');
    // A file stands where the program's data folder would be made.
    writeFileSync(blocker, '');
    const backups = new WorkspaceBackups();
    const path = await newWorkspace('Blocked');
    await backups.attach(path);
    await backups.openBackup;
    expect(told.mock.calls.map(([text]) => text)).toEqual([
      'The backup could not be made: the backups folder ' +
        `${join(blocker, 'backups')} cannot be made: Not a directory (os error 20). It will be tried again.`
    ]);
    expect(backups.lastFailure?.reason).toMatch(/Not a directory/u);

    await workspaceApi.addChapter('series-1', 'book-1', 'Chapter 2');
    vi.advanceTimersByTime(BACKUP_INTERVAL_MS);
    await host.runs.at(-1);
    await backups.backUpBefore('before deleting the book “Book 1”');
    expect((await workspaceApi.deleteBook('series-1', 'book-1')).series[0].books).toEqual([]);
    expect(told).toHaveBeenCalledTimes(1);

    await backups.backUpNow();
    expect(told).toHaveBeenCalledTimes(2);

    rmSync(blocker);
    await backups.backUpNow();
    expect(succeeded.mock.calls.map(([text]) => text)).toEqual(['Backed up']);
    expect(backups.lastFailure).toBeNull();
    expect(readdirSync(backupsRoot(host.dataHome))).toHaveLength(1);

    // After a success, the next failure is said again.
    rmSync(join(blocker, 'backups'), { recursive: true });
    writeFileSync(join(blocker, 'backups'), '');
    await workspaceApi.addChapter('series-1', 'book-1', 'Chapter 3').catch(() => undefined);
    await workspaceApi.addBook('series-1', 'Book 2');
    vi.advanceTimersByTime(BACKUP_INTERVAL_MS);
    await vi.waitFor(() => expect(told).toHaveBeenCalledTimes(3));
  });
});

describe('when the program ends', () => {
  it('backs up the open workspace once more when it changed since the last backup', async () => {
    const dataHome = mkdtempSync(join(tmpdir(), 'quor-backups-end-'));
    const bridge = await startBridge({ dataHome });
    try {
      const backups = new WorkspaceBackups();
      const path = await newWorkspace('Ending');
      await backups.attach(path);
      await backups.openBackup;
      await workspaceApi.renameWorkspace('Renamed at the end');
      const { folder: backupFolder } = await listBackups();
      await bridge.stop();
      const index = JSON.parse(readFileSync(join(backupsRoot(dataHome), backupFolder!, '.backups.json'), 'utf8')) as {
        backups: { reason: string }[];
      };
      expect(index.backups.map(({ reason }) => reason).sort()).toEqual(['on close', 'on open']);
    } finally {
      await bridge.stop();
      rmSync(dataHome, { recursive: true, force: true });
    }
  });
});
