/**
 * The data layer's edge towards the screens: `workspaceApi`, and the workspace's life cycle
 * (which file is open, new, open, save as).
 */
import { getMetadata, listChapterHistory, loadChapter, restoreSnapshot, snapshotChapter } from './chapters';
import { copyDatabaseTo, dbOpen, dbProbe, dbQuery, dbRun, openDatabasePath } from './commands';
import { startWorkspaceEpoch } from './epoch';
import { errorText, failureDetail, fileNameOf, naming, quoted } from './failure-texts';
import { holdsWorkspaceSteps, openDatabaseSteps, runMigrationsSteps } from './schema';
import { exclusive, runExclusive } from './serial';
import {
  addBook,
  addChapter,
  addSeries,
  createWorkspaceSteps,
  deleteBook,
  deleteChapter,
  deleteSeries,
  loadWorkspaceTree,
  loadWorkspaceTreeSteps,
  moveBook,
  moveChapter,
  moveSeries,
  renameBook,
  renameChapter,
  renameSeries,
  renameWorkspace,
  renameWorkspaceSteps,
  seedWorkspaceSteps
} from './tree';
import type { WorkspaceTree } from './types';
import { saveChapterText, saveMetadataValue } from './unsaved-work.svelte';
import { version } from '../../package.json';

/** The application's version; package.json is its one source, as for the host's configuration. */
export const APP_VERSION: string = version;

/** The workspace file last opened successfully; null before the first. */
let currentPath: string | null = null;

type HostFs = typeof import('../host/fs');
type HostDialog = typeof import('../host/dialog');
let hostFs: Promise<HostFs> | undefined;
let hostDialog: Promise<HostDialog> | undefined;

/**
 * Creates or replaces the file at `path` with exactly `bytes`. Rejects with the host's text:
 * "forbidden path: " and the path for a file the user did not pick in a dialog this run.
 */
export async function writeBytes(path: string, bytes: Uint8Array): Promise<void> {
  hostFs ??= import('../host/fs');
  await (await hostFs).writeFile(path, bytes);
}

/**
 * Records `path` as the open workspace file; for the EPUB import, which fills and opens a file
 * of its own and calls this as its last step.
 */
export function setCurrentWorkspacePath(path: string): void {
  currentPath = path;
}

const switchListeners = new Set<() => void>();

/**
 * Registers `flush`, which writes changes still held back for the open workspace (a pending
 * delayed save). It runs before the host is pointed at another file, so those changes reach the
 * workspace they were made in, never the next one. It must start its writes synchronously.
 * Returns the function that removes it.
 */
export function onBeforeWorkspaceSwitch(flush: () => void): () => void {
  switchListeners.add(flush);
  return () => switchListeners.delete(flush);
}

/** Runs the registered flushes; every operation that opens another file calls it first. */
export function beforeWorkspaceSwitch(): void {
  for (const flush of switchListeners) flush();
}

/**
 * Writes every change still held back for the open workspace and resolves once all work queued
 * so far has run; the window calls it before it closes.
 */
export async function flushPendingWrites(): Promise<void> {
  beforeWorkspaceSwitch();
  await runExclusive(async () => undefined);
}

/**
 * Holds `write` back until `delay` ms after the last call of the function it answers. A write
 * still pending when another file is about to be opened runs at once, so it reaches the
 * workspace its changes were made in.
 */
export function delayedWrite(write: () => Promise<void>, delay: number): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const run = (): void => {
    timer = undefined;
    void write();
  };
  onBeforeWorkspaceSwitch(() => {
    if (timer === undefined) return;
    clearTimeout(timer);
    run();
  });
  return () => {
    clearTimeout(timer);
    timer = setTimeout(run, delay);
  };
}

/**
 * The file name proposed for a copy or an export of `name`: each run of white space becomes
 * one "-", then lower case, then `extension`. Nothing else changes.
 */
export function fileNameFromTitle(name: string, extension: string): string {
  return name.replace(/\s+/gu, '-').toLowerCase() + extension;
}

/** The file name proposed for a copy of the workspace `name`, ending ".quor". */
export function proposedFileName(name: string): string {
  return fileNameFromTitle(name, '.quor');
}

/**
 * Runs `open`, the steps that point the host at another workspace file, alone. Text read from
 * the workspace before, and work kept for it, are stale from then on. When the steps fail after
 * the host closed the file open before, that file is opened again, so the window's workspace stays
 * usable, and what was stale is current again; the failure is then rejected as `failure` makes
 * it, told which file is open now (null: none). `open` must use the unqueued steps.
 */
function replaceOpenWorkspace<T>(
  open: () => Promise<T>,
  failure: (error: unknown, stillOpen: string | null) => unknown = (error) => error
): Promise<T> {
  beforeWorkspaceSwitch();
  return runExclusive(async () => {
    const previous = openDatabasePath();
    const undoEpoch = startWorkspaceEpoch();
    try {
      return await open();
    } catch (error) {
      const stillOpen = openDatabasePath() === previous ? previous : await reopenSteps(previous);
      if (stillOpen !== null) undoEpoch();
      throw failure(error, stillOpen);
    }
  });
}

/**
 * Opens `path` again after a failed switch and answers it; null when it cannot be opened, and
 * then nothing is open and every later command says so. A file moved or deleted meanwhile is
 * never made anew, empty, at its old place.
 */
async function reopenSteps(path: string | null): Promise<string | null> {
  if (path === null) return null;
  try {
    await dbProbe(path, 'SELECT COUNT(*) FROM sqlite_schema');
    await openDatabaseSteps(path);
    return path;
  } catch {
    // The switch's own failure is the one to report.
    return null;
  }
}

/** A file that opened as a database but holds no workspace. */
class NoWorkspaceError extends Error {}

/** A file that cannot be opened as a workspace: one damaged, emptied or not a workspace at all. */
export class UnusableFileError extends Error {}

// SQLite's texts for a file that is no database, or a damaged one.
const DAMAGE_TEXTS = ['file is not a database', 'database disk image is malformed', 'malformed database schema'];

/**
 * The failure to open `path` as its user should read it: for a file that holds no workspace or
 * is damaged, a sentence naming the file, with SQLite's text as its detail, and whether the
 * workspace open before still is. Any other failure (a file that cannot be reached, one that
 * another window holds) keeps its own text.
 */
function unusableFileFailure(path: string): (error: unknown, stillOpen: string | null) => unknown {
  return (error, stillOpen) => {
    const detail = failureDetail(error);
    let reason: string;
    if (error instanceof NoWorkspaceError) reason = 'it holds no workspace';
    else if (DAMAGE_TEXTS.some((damage) => detail.startsWith(damage))) reason = `it is damaged or not a workspace (${detail})`;
    else return error;
    const still = stillOpen === null ? '' : ` ${quoted(fileNameOf(stillOpen))} is still open.`;
    return new UnusableFileError(`${quoted(fileNameOf(path))} could not be opened: ${reason}.${still}`);
  };
}

function ignore(): void {}

/**
 * Fills the workspace file at `path` (a path picked in a dialog) so that it is never seen half
 * filled, and opens it: the host stages a copy of the file there (or an empty file) beside it,
 * which is opened, migrated and seeded like a new workspace and filled by `fill` in one
 * transaction, and which replaces `path` in one rename once complete. On a failure before the
 * rename the copy is removed and `path` stays as it was; on any failure the workspace open
 * before is opened again (see `replaceOpenWorkspace`). `fill` must use the unqueued steps.
 * `currentPath` is left to the caller.
 */
export function fillWorkspaceFile(path: string, fill: () => Promise<void>): Promise<void> {
  return replaceOpenWorkspace(async () => {
    hostFs ??= import('../host/fs');
    const host = await hostFs;
    const staged = await host.stage(path);
    try {
      await dbOpen(staged);
      // Nobody sees the staged file before the host flushes it to disk and moves it into place,
      // and a failure throws it away: its writes need neither a journal file nor syncs of their own.
      await dbQuery('PRAGMA journal_mode = MEMORY');
      await dbRun('PRAGMA synchronous = OFF');
      await runMigrationsSteps();
      await dbRun('BEGIN');
      await seedWorkspaceSteps();
      await fill();
      await dbRun('COMMIT');
      await host.commitStaged(staged);
    } catch (error) {
      await dbRun('ROLLBACK').catch(ignore);
      await host.discardStaged(staged).catch(ignore);
      throw error;
    }
    await openDatabaseSteps(path);
  });
}

/** Creates (or reuses) the workspace file at `path`, names it `name` (trimmed) and answers its tree. */
function newWorkspace(path: string, name: string): Promise<WorkspaceTree> {
  return replaceOpenWorkspace(async () => {
    await createWorkspaceSteps(path);
    await renameWorkspaceSteps(name);
    const tree = await loadWorkspaceTreeSteps();
    currentPath = path;
    return tree;
  }, unusableFileFailure(path));
}

/**
 * Opens the workspace file at `path`, applying pending migrations, and answers its tree. The file
 * is looked at on a connection of its own first: one that holds no workspace (an empty one,
 * another program's database) or cannot be read is refused before the workspace open now is
 * closed and before anything is written to it.
 */
function openWorkspace(path: string): Promise<WorkspaceTree> {
  return replaceOpenWorkspace(async () => {
    if (!(await holdsWorkspaceSteps((sql, params) => dbProbe(path, sql, params)))) throw new NoWorkspaceError('no workspace');
    await dbOpen(path);
    await runMigrationsSteps();
    const tree = await loadWorkspaceTreeSteps();
    currentPath = path;
    return tree;
  }, unusableFileFailure(path));
}

/**
 * Asks for a path in the save dialog, writes a byte-exact copy of the open workspace there and
 * continues in the copy; also once the open file was moved or deleted, as the host copies what it
 * has open, onto its old path too. Answers whether it did: a cancelled dialog changes nothing. A
 * failed copy rejects with a FileFailure naming the chosen file.
 */
async function saveWorkspaceAs(): Promise<boolean> {
  const { name } = await loadWorkspaceTree();
  hostDialog ??= import('../host/dialog');
  const path = await (await hostDialog).save({ defaultPath: proposedFileName(name) });
  if (path === null) return false;
  // The host copies nothing onto the open file itself, by any of its names: it is always current.
  beforeWorkspaceSwitch();
  // One queued operation: nothing may land in the old file between the copy and the switch.
  await runExclusive(async () => {
    await naming('written', path, () => copyDatabaseTo(path));
    await openDatabaseSteps(path);
    currentPath = path;
  });
  return true;
}

/** A write refused because the file, or the folder its journal goes into, may not be written. */
const READ_ONLY_TEXTS = ['readonly database', 'unable to open database file'];

/**
 * Whether the open workspace file takes no writes: SQLite opened it read-only (a file the user may
 * not write, an immutable one), or its folder takes no new file, so SQLite cannot make the
 * journal every commit needs. A real page write inside a transaction that is rolled back asks
 * for both; nothing of it reaches the file.
 */
async function isReadOnlySteps(): Promise<boolean> {
  await dbRun('BEGIN');
  let refusal: unknown;
  try {
    await dbRun('INSERT OR REPLACE INTO metadata (key, value) VALUES (?, ?)', ['read-only-probe', '']);
  } catch (error) {
    refusal = error;
  }
  // SQLite may have ended the transaction itself on the failure.
  await dbRun('ROLLBACK').catch(ignore);
  if (refusal === undefined) return false;
  if (READ_ONLY_TEXTS.some((text) => errorText(refusal).includes(text))) return true;
  throw refusal;
}

/**
 * The one facade the screens call for the workspace. A chapter's text and a metadata value are
 * written only through it (or the functions behind it): what fails to be written is kept.
 */
export const workspaceApi = {
  appVersion: (): string => APP_VERSION,
  newWorkspace,
  openWorkspace,
  renameWorkspace,
  currentWorkspacePath: (): string => currentPath ?? '',
  saveWorkspaceAs,
  addSeries,
  addBook,
  addChapter,
  renameSeries,
  renameBook,
  renameChapter,
  deleteSeries,
  deleteBook,
  deleteChapter,
  moveSeries,
  moveBook,
  moveChapter,
  loadChapter,
  saveChapterContent: saveChapterText,
  snapshotChapter,
  listChapterHistory,
  restoreSnapshot,
  getMetadata,
  setMetadata: saveMetadataValue,
  isReadOnly: exclusive(isReadOnlySteps)
};

export type WorkspaceApi = typeof workspaceApi;
