/**
 * Every host command the page can send, declared once with the types of its arguments and its
 * answer, so a misspelt name or a wrong argument does not compile. The host declares the same
 * names once in src/platform/command_names.hpp.
 */
import type { BackupAttachArgs, BackupListing, BackupRunAnswer, FoundBackups } from '../backup/types';
import type { DbOpenArgs, DbProbeArgs, QueryRows, SqlArgs, SqlBatchArgs } from '../data/types';
import type { MessageOptions, OpenDialogOptions, SaveDialogOptions } from './dialog';
import { parseJsonExact } from './json';

/** The argument object of a command that takes none. */
export type NoArgs = Record<string, never>;

/** The headers of a raw command that takes no arguments. */
export type NoHeaders = Record<string, never>;

/** A command sent as JSON: its name on the channel, and how its answer's JSON text is read. */
export interface HostCommand<Args extends object, Answer> {
  readonly name: string;
  readonly parse: (json: string) => unknown;
  /** Never set: it carries the argument and answer types. */
  readonly types?: { args: Args; answer: Answer };
}

/** A command whose bytes travel raw: arguments in headers, bytes as the body and the answer. */
export interface RawHostCommand<Headers extends Record<string, string>> {
  readonly name: string;
  readonly raw: true;
  /** Never set: it carries the header types. */
  readonly types?: { headers: Headers };
}

/**
 * Declares a JSON command. `parse` reads the answer (JSON.parse; parseJsonExact for answers that
 * may hold integers beyond 2^53). Tests also use it for names the host must refuse.
 */
export function hostCommand<Args extends object, Answer>(
  name: string,
  parse: (json: string) => unknown = JSON.parse
): HostCommand<Args, Answer> {
  return Object.freeze({ name, parse });
}

/** Declares a raw command. */
export function rawHostCommand<Headers extends Record<string, string>>(name: string): RawHostCommand<Headers> {
  return Object.freeze({ name, raw: true as const });
}

/** The headers of a raw file command: the path URI-encoded, the options as JSON text. */
export interface PathHeaders extends Record<string, string> {
  path: string;
}

// The host's own database commands.
export const DB_OPEN = hostCommand<DbOpenArgs, null>('db_open');
export const DB_RUN = hostCommand<SqlArgs, null>('db_run');
export const DB_RUN_BATCH = hostCommand<SqlBatchArgs, null>('db_run_batch');
export const DB_QUERY = hostCommand<SqlArgs, QueryRows>('db_query', parseJsonExact);
/** The open database file's bytes, sent raw (over the JSON channel they come as a list of numbers). */
export const DB_EXPORT = rawHostCommand<NoHeaders>('db_export');
export const DB_LAST_INSERT_ROWID = hostCommand<NoArgs, number | bigint>('db_last_insert_rowid', parseJsonExact);
/**
 * One query on another file, through a connection of its own: the open workspace stays open and
 * the file is never created. Answers the rows as `db_query` does.
 */
export const DB_PROBE = hostCommand<DbProbeArgs, QueryRows>('db_probe', parseJsonExact);
/**
 * Save-as: a byte-exact copy of the open database file, made by the host, at a path picked in a
 * dialog during the run. The bytes never cross into the page.
 */
export const DB_COPY_TO = hostCommand<{ path: string }, null>('db:copy_to');

// Backups of the open workspace in the program's data folder (ui/backup).
/** Names the open workspace's backups; "taken" when another file holds that identifier. */
export const BACKUP_ATTACH = hostCommand<BackupAttachArgs, 'attached' | 'taken'>('backup:attach');
/** A backup now; with `only_if_changed`, none while the newest holds the file as it is. */
export const BACKUP_RUN = hostCommand<{ reason: string; only_if_changed: boolean }, BackupRunAnswer>('backup:run');
export const BACKUP_LIST = hostCommand<NoArgs, BackupListing>('backup:list');
/** The backups of a file that cannot be opened, by its identifier or its path. */
export const BACKUP_FIND = hostCommand<{ path: string; workspace_id: string | null }, FoundBackups | null>('backup:find');
/** A checked copy of a backup at a path picked in a dialog during the run. */
export const BACKUP_RESTORE = hostCommand<{ folder: string; file: string; path: string }, null>('backup:restore');
export const BACKUP_SHOW_FOLDER = hostCommand<NoArgs, null>('backup:show_folder');

/** Spell checking in the window's web view: on, or off with every mark it drew dropped. */
export const SPELLCHECK_SET_ENABLED = hostCommand<{ enabled: boolean }, null>('spellcheck:set_enabled');

/** A workspace on the host's recent list, named by the host's id, never by its path. */
export interface RecentWorkspace {
  id: string;
  /** The file's name without ".quor". */
  name: string;
  /** Its folder, the home shortened to "~". */
  folder: string;
  /** When it was last opened: UTC, ISO 8601. */
  openedAt: string;
  /** Whether a file is there now. */
  found: boolean;
}

// The recent workspaces, newest first; opening one lets the file commands reach its path alone.
export const RECENT_LIST = hostCommand<NoArgs, RecentWorkspace[]>('recent:list');
export const RECENT_OPEN = hostCommand<{ id: string }, { path: string; found: boolean }>('recent:open');
export const RECENT_REMOVE = hostCommand<{ id: string }, null>('recent:remove');
/** The workspace file named on the command line, which the file commands may reach; null without one. */
export const LAUNCH_WORKSPACE = hostCommand<NoArgs, string | null>('launch:workspace');

/** Asks for the window full screen or back in its frame; the page hears the outcome (ui/fullscreen). */
export const WINDOW_SET_FULLSCREEN = hostCommand<{ fullscreen: boolean }, null>('window:set_fullscreen');

// The native dialogs.
export const DIALOG_OPEN = hostCommand<{ options: OpenDialogOptions }, string | null>('dialog:open');
export const DIALOG_SAVE = hostCommand<{ options: SaveDialogOptions }, string | null>('dialog:save');
export const DIALOG_MESSAGE = hostCommand<{ message: string } & MessageOptions, null>('dialog:message');
export const DIALOG_ASK = hostCommand<{ message: string } & MessageOptions, boolean>('dialog:ask');
export const DIALOG_CONFIRM = hostCommand<{ message: string } & MessageOptions, boolean>('dialog:confirm');

// File access, for paths picked in a dialog during the run.
export const FS_EXISTS = hostCommand<{ path: string }, boolean>('fs:exists');
export const FS_READ_FILE = rawHostCommand<PathHeaders>('fs:read_file');
export const FS_WRITE_FILE = rawHostCommand<PathHeaders>('fs:write_file');
/** A new file beside a picked path (a copy of the file there, if any); answers its path. */
export const FS_STAGE = hostCommand<{ path: string }, string>('fs:stage');
/** Renames a staged file over the path it was staged for. */
export const FS_COMMIT_STAGED = hostCommand<{ path: string }, null>('fs:commit_staged');
/** Removes a staged file. */
export const FS_DISCARD_STAGED = hostCommand<{ path: string }, null>('fs:discard_staged');

/** What the test build records of each dialog it showed. */
export interface ShownDialog {
  kind: 'open' | 'save' | 'message' | 'ask' | 'confirm';
  title: string;
  defaultName?: string;
  filters?: { name: string; extensions: string[] }[];
  message?: string;
}

// The test builds only: dialogs that a test answers instead of a person.
/**
 * Queues the next dialog's answer: a path, null for a cancel, a boolean for a message box, or
 * { native: true }: the dialog is shown on screen, as in the application, and answered there.
 */
export const AUTOMATION_ANSWER_DIALOG = hostCommand<{ answer: string | boolean | null | { native: true } }, null>(
  'automation:answer_dialog'
);
/** The dialogs shown so far, oldest first. */
export const AUTOMATION_SHOWN_DIALOGS = hostCommand<NoArgs, ShownDialog[]>('automation:shown_dialogs');
/** Does nothing and answers null: the floor of a round trip, for benchmarks. */
export const AUTOMATION_NOOP = hostCommand<NoArgs, null>('automation:noop');
/** The test builds only: the folders the program asked the desktop to show, oldest first. */
export const AUTOMATION_SHOWN_FOLDERS = hostCommand<NoArgs, string[]>('automation:shown_folders');
/**
 * The test build of the window only: how many times the web view offered its own context menu
 * (drawn by GTK), shown or not, and the labels of the last one as shown (none when it was not).
 */
export const AUTOMATION_CONTEXT_MENU = hostCommand<NoArgs, { offers: number; labels: string[] }>('automation:context_menu');
