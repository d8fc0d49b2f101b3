/**
 * The only senders of the host's six database commands. They catch nothing: a refused
 * command rejects with the host's error text, unchanged.
 */
import { parseJsonExact } from '../host/json';
import type { CommandValue, QueryRows, SqlArgs, SqlBatchArgs } from './types';

type ChannelModule = typeof import('../host/core');

let channelModule: ChannelModule | undefined;
let channelLoading: Promise<ChannelModule> | undefined;

/**
 * Sends one host command with its argument object ({} when none) and resolves with the answer.
 * The channel module is loaded on first use; once loaded, the command leaves synchronously, so
 * commands reach the host in the order they were issued.
 */
export async function invokeCommand<T = unknown>(
  command: string,
  args: object = {},
  parse?: (json: string) => unknown
): Promise<T> {
  const core = channelModule ?? (await loadChannel());
  return core.invoke<T>(command, args as Record<string, unknown>, parse);
}

function loadChannel(): Promise<ChannelModule> {
  channelLoading ??= import('../host/core').then((module) => (channelModule = module));
  return channelLoading;
}

/** Runs one statement that yields no rows. */
export async function dbRun(sql: string, params: CommandValue[] = []): Promise<void> {
  await invokeCommand('db_run', { sql, params } satisfies SqlArgs);
}

/** Runs the items in order inside one transaction; a failing item rolls all of them back. */
export async function dbRunBatch(statements: string[]): Promise<void> {
  await invokeCommand('db_run_batch', { statements } satisfies SqlBatchArgs);
}

/** Runs one statement and resolves with its rows. */
export function dbQuery(sql: string, params: CommandValue[] = []): Promise<QueryRows> {
  return invokeCommand<QueryRows>('db_query', { sql, params } satisfies SqlArgs, parseJsonExact);
}

/**
 * The row id of the open connection's latest successful INSERT (0 when none since the open);
 * a BigInt beyond 2^53.
 */
export function lastInsertRowid(): Promise<number | bigint> {
  return invokeCommand<number | bigint>('db_last_insert_rowid', {}, parseJsonExact);
}

/** The open database file's bytes. */
export async function exportDatabase(): Promise<Uint8Array> {
  const bytes = await invokeCommand<number[]>('db_export');
  return Uint8Array.from(bytes);
}

