import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, renameSync, rmSync, truncateSync, writeFileSync } from 'node:fs';
import { basename, dirname, join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { copyDatabaseTo, dbQuery, dbRun, invokeCommand } from '../../../ui/data/commands';
import { contentEpoch } from '../../../ui/data/epoch';
import type { FileFailure } from '../../../ui/data/failure-texts';
import { MIGRATIONS } from '../../../ui/data/schema';
import type { ChapterContent } from '../../../ui/data/types';
import { proposedFileName, workspaceApi } from '../../../ui/data/workspace';
import { AUTOMATION_ANSWER_DIALOG, AUTOMATION_SHOWN_DIALOGS, type ShownDialog } from '../../../ui/host/commands';
import { newWorkspacePath, rejection, useHost } from './support';

const log = useHost();

/** The next dialog answers `answer` (a path, or null for a cancel), as a person would. */
function answerNextDialog(answer: string | null): Promise<unknown> {
  return invokeCommand(AUTOMATION_ANSWER_DIALOG, { answer });
}

async function lastShownDialog(): Promise<ShownDialog> {
  const shown = await invokeCommand(AUTOMATION_SHOWN_DIALOGS);
  return shown[shown.length - 1];
}

/** The command names, with the SQL's first words, in the order they were sent. */
function commandsSent(): string[] {
  return log.sent.map(({ command, args }) =>
    typeof args.sql === 'string' ? `${command} ${args.sql.split(/\s+/).slice(0, 2).join(' ')}` : command
  );
}

const TREE_QUERY = 'db_query SELECT w.name,';

describe('the workspace life cycle', () => {
  it('knows no workspace before the first is opened', () => {
    expect(workspaceApi.currentWorkspacePath()).toBe('');
    expect(workspaceApi.appVersion()).toBe('0.1.0');
  });

  it('names no workspace as still open when the first file picked holds none', async () => {
    const empty = newWorkspacePath('first-pick');
    writeFileSync(empty, '');
    expect(await rejection(workspaceApi.openWorkspace(empty))).toEqual(
      new Error(`\u201c${basename(empty)}\u201d could not be opened: it holds no workspace.`)
    );
    expect(workspaceApi.currentWorkspacePath()).toBe('');
  });

  it('creates, seeds and names a new workspace in the fixed command order', async () => {
    const path = newWorkspacePath('new');
    log.clear();
    const tree = await workspaceApi.newWorkspace(path, ' Notes ');
    expect(tree.name).toBe('Notes');
    expect(tree.series.map((s) => s.books.map((b) => b.chapters.map((c) => c.name)))).toEqual([[['Chapter 1']]]);
    expect(commandsSent()).toEqual([
      'db_open',
      'db_query PRAGMA user_version',
      'db_run_batch',
      'db_run PRAGMA user_version',
      'db_run_batch',
      'db_run PRAGMA user_version',
      'db_query SELECT name',
      'db_run INSERT INTO',
      'db_run INSERT INTO',
      'db_last_insert_rowid',
      'db_run INSERT INTO',
      'db_last_insert_rowid',
      'db_run INSERT INTO',
      TREE_QUERY,
      'db_run UPDATE workspace',
      TREE_QUERY,
      TREE_QUERY
    ]);
    expect(workspaceApi.currentWorkspacePath()).toBe(path);
  });

  it('renames the workspace a chosen file already holds and seeds nothing', async () => {
    const path = newWorkspacePath('existing');
    await workspaceApi.newWorkspace(path, 'First');
    await workspaceApi.addSeries('Kept');
    log.clear();
    const tree = await workspaceApi.newWorkspace(path, 'Second');
    expect(tree.name).toBe('Second');
    expect(tree.series.map((s) => s.name)).toEqual(['Series 1', 'Kept']);
    expect(commandsSent().filter((c) => c.startsWith('db_run INSERT'))).toEqual([]);
  });

  it('opens a workspace with its migrations and answers its tree', async () => {
    const path = newWorkspacePath('open');
    await workspaceApi.newWorkspace(path, 'Opened');
    await workspaceApi.newWorkspace(newWorkspacePath('other'), 'Other');
    log.clear();
    const tree = await workspaceApi.openWorkspace(path);
    expect(tree.name).toBe('Opened');
    // The file is looked at on a connection of its own before it replaces the open one.
    expect(commandsSent()).toEqual([
      'db_probe SELECT COUNT(*)',
      'db_probe SELECT COUNT(*)',
      'db_open',
      'db_query PRAGMA user_version',
      TREE_QUERY
    ]);
    expect(workspaceApi.currentWorkspacePath()).toBe(path);
  });

  it('keeps the previous workspace open and usable when a file cannot be opened', async () => {
    const before = newWorkspacePath('before');
    await workspaceApi.newWorkspace(before, 'Before');
    const missingFolder = join(dirname(before), 'no-such-folder', 'x.quor');
    expect(await rejection(workspaceApi.openWorkspace(missingFolder))).toBe(
      `unable to open database file: ${missingFolder}`
    );
    expect(await rejection(workspaceApi.newWorkspace(missingFolder, 'X'))).toBe(
      `unable to open database file: ${missingFolder}`
    );
    expect(workspaceApi.currentWorkspacePath()).toBe(before);
    expect((await workspaceApi.addSeries('Kept')).series.map((s) => s.name)).toEqual(['Series 1', 'Kept']);
  });

  it('writes nothing into a picked file that is not a workspace and keeps the previous one', async () => {
    const before = newWorkspacePath('usable');
    await workspaceApi.newWorkspace(before, 'Usable');
    const notes = newWorkspacePath('notes');
    const text = 'Shopping list\n- bread\n'.repeat(200);
    writeFileSync(notes, text);
    expect(await rejection(workspaceApi.openWorkspace(notes))).toEqual(
      new Error(
        `\u201c${basename(notes)}\u201d could not be opened: it is damaged or not a workspace (file is not a database). \u201c${basename(before)}\u201d is still open.`
      )
    );
    expect(readFileSync(notes, 'utf8')).toBe(text);
    expect((await workspaceApi.loadChapter('series-1', 'book-1', 'chapter-1')).name).toBe('Chapter 1');
  });

  it.each([
    ['an empty file', () => ''],
    ['another program\'s database', () => 'CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES (\'x\');'],
    ['another program\'s database in WAL mode', () => 'PRAGMA journal_mode = WAL; CREATE TABLE notes (body TEXT);'],
    ['the tables without the workspace row', () => `${MIGRATIONS.flatMap((m) => m.statements).join(';\n')}; PRAGMA user_version = 2;`],
    ['a workspace row without the other tables', () => `${MIGRATIONS[0].statements[0]}; INSERT INTO workspace VALUES (1, 'W');`]
  ])('refuses to open %s, writing nothing to it', async (_label, script) => {
    const before = newWorkspacePath('still-open');
    await workspaceApi.newWorkspace(before, 'Still Open');
    const picked = newWorkspacePath('no-workspace');
    writeFileSync(picked, '');
    if (script() !== '') execFileSync('sqlite3', [picked, script()]);
    const bytes = readFileSync(picked);
    log.clear();
    expect(await rejection(workspaceApi.openWorkspace(picked))).toEqual(
      new Error(`\u201c${basename(picked)}\u201d could not be opened: it holds no workspace. \u201c${basename(before)}\u201d is still open.`)
    );
    expect(readFileSync(picked).equals(bytes)).toBe(true);
    expect(existsSync(`${picked}-wal`) || existsSync(`${picked}-shm`)).toBe(false);
    // Reads only, on the file picked and on the one opened again.
    expect(log.sent.filter(({ command }) => command === 'db_run' || command === 'db_run_batch')).toEqual([]);
    expect(workspaceApi.currentWorkspacePath()).toBe(before);
    expect((await workspaceApi.addSeries('Kept')).name).toBe('Still Open');
  });

  it('keeps a workspace that another program moved away open through a failed Open, and creates nothing', async () => {
    const before = newWorkspacePath('moved');
    await workspaceApi.newWorkspace(before, 'Moved');
    const elsewhere = `${before}.elsewhere`;
    renameSync(before, elsewhere);
    const notes = newWorkspacePath('notes');
    writeFileSync(notes, 'not a workspace');
    expect(await rejection(workspaceApi.openWorkspace(notes))).toEqual(
      new Error(
        `\u201c${basename(notes)}\u201d could not be opened: it is damaged or not a workspace (file is not a database). \u201c${basename(before)}\u201d is still open.`
      )
    );
    expect(existsSync(before)).toBe(false);
    // Still the moved file's connection: its writes are refused, saying why.
    expect(await rejection(workspaceApi.addSeries('Lost'))).toBe(
      'attempt to write a readonly database (the file was moved or deleted)'
    );
  });

  it('opens no file anew where the workspace open before was deleted, and says that none is open', async () => {
    const before = newWorkspacePath('deleted');
    await workspaceApi.newWorkspace(before, 'Deleted');
    rmSync(before);
    const missingFolder = join(dirname(before), 'no-such-folder', 'x.quor');
    expect(await rejection(workspaceApi.newWorkspace(missingFolder, 'X'))).toBe(`unable to open database file: ${missingFolder}`);
    expect(existsSync(before)).toBe(false);
    expect(await rejection(workspaceApi.addSeries('Nowhere'))).toBe('no database open');
  });

  it('names a damaged workspace file and keeps SQLite\'s text as the detail', async () => {
    const damaged = newWorkspacePath('damaged');
    await workspaceApi.newWorkspace(damaged, 'Damaged');
    // Only the first pages stay: the tables of the outline lie beyond them.
    truncateSync(damaged, 3 * 4096);
    const bytes = readFileSync(damaged);
    const before = newWorkspacePath('intact');
    await workspaceApi.newWorkspace(before, 'Intact');
    expect(await rejection(workspaceApi.openWorkspace(damaged))).toEqual(
      new Error(
        `\u201c${basename(damaged)}\u201d could not be opened: it is damaged or not a workspace (database disk image is malformed). \u201c${basename(before)}\u201d is still open.`
      )
    );
    expect(readFileSync(damaged).equals(bytes)).toBe(true);
    expect(workspaceApi.currentWorkspacePath()).toBe(before);
  });

  it.each([
    ['version 1, without the history table', 1, MIGRATIONS[0].statements],
    ['version 0, with its tables made outside', 0, MIGRATIONS.flatMap((m) => m.statements)]
  ])('opens a workspace of %s and migrates it as before', async (_label, version, statements) => {
    const older = newWorkspacePath('older');
    execFileSync('sqlite3', [
      older,
      `${statements.join(';\n')}; INSERT INTO workspace VALUES (1, 'Older'); INSERT INTO series VALUES (1, 'Saga', 'saga', 0); PRAGMA user_version = ${version};`
    ]);
    const tree = await workspaceApi.openWorkspace(older);
    expect(tree).toEqual({ name: 'Older', series: [{ name: 'Saga', slug: 'saga', books: [] }] });
    expect(await dbQuery('PRAGMA user_version')).toEqual([[2]]);
    expect(await dbQuery("SELECT COUNT(*) FROM sqlite_schema WHERE name = 'chapter_history'")).toEqual([[1]]);
  });

  it('drops a chapter save made from text read before another workspace was opened', async () => {
    const first = newWorkspacePath('stale-first');
    const second = newWorkspacePath('stale-second');
    await workspaceApi.newWorkspace(second, 'Second');
    await workspaceApi.newWorkspace(first, 'First');
    const epoch = contentEpoch();
    const paragraph = { type: 'paragraph', children: [] };
    const content = { root: { type: 'root', children: [paragraph] } } as unknown as ChapterContent;
    // Issued before the switch, the save lands in the first file; issued after, it is dropped.
    const early = workspaceApi.saveChapterContent('series-1', 'book-1', 'chapter-1', content, epoch);
    const switched = workspaceApi.openWorkspace(second);
    const late = workspaceApi.saveChapterContent('series-1', 'book-1', 'chapter-1', content, epoch);
    await Promise.all([early, switched, late]);
    expect((await workspaceApi.loadChapter('series-1', 'book-1', 'chapter-1')).content).toBeNull();
    await workspaceApi.openWorkspace(first);
    expect((await workspaceApi.loadChapter('series-1', 'book-1', 'chapter-1')).content).toEqual(content);
  });

  it('proposes a file name made from the workspace name', () => {
    expect(
      ['New Workspace', 'My  Long Novel', 'Act I: Fire', 'Tab\tand\u00a0no-break', ' Édition ÉTÉ '].map(
        proposedFileName
      )
    ).toEqual([
      'new-workspace.quor',
      'my-long-novel.quor',
      'act-i:-fire.quor',
      'tab-and-no-break.quor',
      '-édition-été-.quor'
    ]);
  });
});

describe('saveWorkspaceAs', () => {
  it('writes a byte-exact copy, continues in it and leaves the old file as it was', async () => {
    const original = newWorkspacePath('original');
    const copy = newWorkspacePath('copy');
    await workspaceApi.newWorkspace(original, 'New Workspace');
    await answerNextDialog(copy);
    log.clear();
    expect(await workspaceApi.saveWorkspaceAs()).toBe(true);

    // The host copies the file: its bytes never come to the page.
    expect(commandsSent()).toEqual([TREE_QUERY, 'dialog:save', 'db:copy_to', 'db_open', 'db_query PRAGMA user_version']);
    expect(await lastShownDialog()).toMatchObject({ kind: 'save', defaultName: 'new-workspace.quor', filters: [] });
    const originalBytes = readFileSync(original);
    expect(readFileSync(copy).equals(originalBytes)).toBe(true);
    expect(workspaceApi.currentWorkspacePath()).toBe(copy);

    await workspaceApi.addSeries('Only in the copy');
    expect(readFileSync(original).equals(originalBytes)).toBe(true);
    expect(await dbQuery('SELECT name FROM series ORDER BY position')).toEqual([['Series 1'], ['Only in the copy']]);
    await workspaceApi.openWorkspace(original);
    expect(await dbQuery('SELECT name FROM series ORDER BY position')).toEqual([['Series 1']]);
  });

  it('sends nothing after the tree read when the dialog is cancelled', async () => {
    const path = newWorkspacePath('kept');
    await workspaceApi.newWorkspace(path, 'Kept');
    await answerNextDialog(null);
    log.clear();
    await expect(workspaceApi.saveWorkspaceAs()).resolves.toBe(false);
    expect(commandsSent()).toEqual([TREE_QUERY, 'dialog:save']);
    expect(workspaceApi.currentWorkspacePath()).toBe(path);
  });

  it('keeps the open workspace whole when saved as its own path', async () => {
    const path = newWorkspacePath('self');
    await workspaceApi.newWorkspace(path, 'Self');
    await workspaceApi.addSeries('Precious');
    const before = readFileSync(path);
    await answerNextDialog(path);
    expect(await workspaceApi.saveWorkspaceAs()).toBe(true);
    // The host copies nothing onto the file it has open: it is already current.
    expect(readFileSync(path).equals(before)).toBe(true);
    expect(workspaceApi.currentWorkspacePath()).toBe(path);
    await workspaceApi.addSeries('Later');
    expect((await workspaceApi.openWorkspace(path)).series.map((s) => s.name)).toEqual([
      'Series 1',
      'Precious',
      'Later'
    ]);
  });

  it('writes the workspace at its own path again after another program deleted the file there', async () => {
    const path = newWorkspacePath('deleted');
    await workspaceApi.newWorkspace(path, 'Deleted');
    await workspaceApi.addSeries('Only in memory of the file');
    rmSync(path);
    await answerNextDialog(path);
    expect(await workspaceApi.saveWorkspaceAs()).toBe(true);
    expect(existsSync(path)).toBe(true);
    await workspaceApi.addSeries('After');
    await workspaceApi.openWorkspace(path);
    expect(await dbQuery('SELECT name FROM series ORDER BY position')).toEqual([['Series 1'], ['Only in memory of the file'], ['After']]);
  });

  it('keeps the old workspace open when the copy cannot be written', async () => {
    const path = newWorkspacePath('stays');
    await workspaceApi.newWorkspace(path, 'Stays');
    const unwritable = join(dirname(path), 'no-such-folder', 'copy.quor');
    await answerNextDialog(unwritable);
    const failure = (await rejection(workspaceApi.saveWorkspaceAs())) as FileFailure;
    expect(failure.message).toBe('\u201ccopy.quor\u201d could not be written: the folder or file does not exist (No such file or directory).');
    expect(failure.cause).toBe(`failed to write file at path: ${unwritable} with error: No such file or directory`);
    expect(existsSync(unwritable)).toBe(false);
    expect(workspaceApi.currentWorkspacePath()).toBe(path);
    await workspaceApi.addSeries('Still here');
    await workspaceApi.openWorkspace(path);
    expect(await dbQuery('SELECT name FROM series ORDER BY position')).toEqual([['Series 1'], ['Still here']]);
  });

  it('cannot write or copy to a path that no dialog answered', async () => {
    const path = newWorkspacePath('typed');
    await workspaceApi.newWorkspace(path, 'Typed');
    const typed = newWorkspacePath('typed-copy');
    const { writeBytes } = await import('../../../ui/data/workspace');
    expect(await rejection(writeBytes(typed, new Uint8Array([1])))).toBe(`forbidden path: ${typed}`);
    expect(await rejection(copyDatabaseTo(typed))).toBe(`forbidden path: ${typed}`);
    expect(existsSync(typed)).toBe(false);
    expect(workspaceApi.currentWorkspacePath()).toBe(path);
  });
});

describe('the facade', () => {
  it('forwards chapters, history and metadata to the open workspace', async () => {
    await workspaceApi.newWorkspace(newWorkspacePath('facade'), 'Facade');
    const content = { root: { type: 'root', children: [], direction: null, format: '', indent: 0, version: 1 } };
    await workspaceApi.saveChapterContent('series-1', 'book-1', 'chapter-1', content as never);
    await workspaceApi.snapshotChapter('series-1', 'book-1', 'chapter-1');
    expect(await workspaceApi.listChapterHistory('series-1', 'book-1', 'chapter-1')).toHaveLength(1);
    expect((await workspaceApi.loadChapter('series-1', 'book-1', 'chapter-1')).content).toEqual(content);
    await workspaceApi.setMetadata('k', 'v');
    expect(await workspaceApi.getMetadata('k')).toBe('v');
    await dbRun('DELETE FROM metadata');
    expect(await workspaceApi.getMetadata('k')).toBeNull();
  });
});
