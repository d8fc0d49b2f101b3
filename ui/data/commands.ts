/**
 * The only senders of the host's database commands: the six, the look at another file and the save-as copy. They catch nothing: a refused
 * command rejects with the host's error text, unchanged.
 */
import {
  DB_COPY_TO,
  DB_EXPORT,
  DB_LAST_INSERT_ROWID,
  DB_OPEN,
  DB_PROBE,
  DB_QUERY,
  DB_RUN,
  DB_RUN_BATCH,
  type HostCommand,
  type NoArgs
} from '../host/commands';
import type { CommandValue, QueryRows } from './types';

type ChannelModule = typeof import('../host/core');

let channelModule: ChannelModule | undefined;
let channelLoading: Promise<ChannelModule> | undefined;

/**
 * Sends one host command with its argument object and resolves with the answer.
 * The channel module is loaded on first use; once loaded, the command leaves synchronously, so
 * commands reach the host in the order they were issued.
 */
export function invokeCommand<Answer>(command: HostCommand<NoArgs, Answer>, args?: NoArgs): Promise<Answer>;
export function invokeCommand<Args extends object, Answer>(
  command: HostCommand<Args, Answer>,
  args: NoInfer<Args>
): Promise<Answer>;
export async function invokeCommand<Args extends object, Answer>(
  command: HostCommand<Args, Answer>,
  args: Args | NoArgs = {}
): Promise<Answer> {
  const core = channelModule ?? (await loadChannel());
  return core.invoke(command, args as Args);
}

function loadChannel(): Promise<ChannelModule> {
  channelLoading ??= import('../host/core').then((module) => (channelModule = module));
  return channelLoading;
}

/** The path the host has open now, as the last `db_open` named it; null while none is open. */
let openPath: string | null = null;

/**
 * Points the host at the database file `path`, closing the one it had open first (also when the
 * new one is refused). Rejects with the host's text.
 */
export async function dbOpen(path: string): Promise<void> {
  openPath = null;
  await invokeCommand(DB_OPEN, { path });
  openPath = path;
}

/** The path of the file the host has open, as it was opened; null while none is. */
export function openDatabasePath(): string | null {
  return openPath;
}

/**
 * Runs one query on the file at `path` through a connection of its own and resolves with its
 * rows; the open file stays open and `path` is never created.
 */
export function dbProbe(path: string, sql: string, params: CommandValue[] = []): Promise<QueryRows> {
  return invokeCommand(DB_PROBE, { path, sql, params });
}

/** Runs one statement that yields no rows. */
export async function dbRun(sql: string, params: CommandValue[] = []): Promise<void> {
  await invokeCommand(DB_RUN, { sql, params });
}

/** Runs the items in order inside one transaction; a failing item rolls all of them back. */
export async function dbRunBatch(statements: string[]): Promise<void> {
  await invokeCommand(DB_RUN_BATCH, { statements });
}

/** Runs one statement and resolves with its rows. */
export function dbQuery(sql: string, params: CommandValue[] = []): Promise<QueryRows> {
  return invokeCommand(DB_QUERY, { sql, params });
}

/**
 * The row id of the open connection's latest successful INSERT (0 when none since the open);
 * a BigInt beyond 2^53.
 */
export function lastInsertRowid(): Promise<number | bigint> {
  return invokeCommand(DB_LAST_INSERT_ROWID);
}

/**
 * The open database file's bytes. They travel over the raw channel, which keeps no order with the
 * JSON commands: send it once the commands whose changes it must hold have answered, as a queued
 * operation does.
 */
export async function exportDatabase(): Promise<Uint8Array> {
  const core = channelModule ?? (await loadChannel());
  return core.invokeRaw(DB_EXPORT, {});
}

/**
 * Writes a byte-exact copy of the open database file to `path`, a path picked in a dialog during
 * this run; the host copies it, through a new file beside `path` renamed over it, and stays on the
 * open file. A `path` naming the open file copies nothing. Rejects with the host's text
 * ("forbidden path: " and the path for one no dialog answered); nothing is left at `path` then.
 */
export async function copyDatabaseTo(path: string): Promise<void> {
  await invokeCommand(DB_COPY_TO, { path });
}
