import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { dbQuery, dbRun, dbRunBatch, exportDatabase, invokeCommand, lastInsertRowid } from '../../../ui/data/commands';
import { DB_OPEN } from '../../../ui/host/commands';
import { newWorkspacePath, rejection, useHost } from './support';

const log = useHost();

describe('command wrappers', () => {
  it('reject with the host text itself before any database is open', async () => {
    const reason = await rejection(dbQuery('SELECT 1'));
    expect(reason).toBe('no database open');
  });

  it('send an empty params list when none is given, and {} for commands without arguments', async () => {
    await invokeCommand(DB_OPEN, { path: newWorkspacePath() });
    log.clear();
    await dbRun('CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)');
    expect(await dbQuery('SELECT COUNT(*) FROM t')).toEqual([[0]]);
    await lastInsertRowid();
    expect(log.sent).toEqual([
      { command: 'db_run', args: { sql: 'CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)', params: [] } },
      { command: 'db_query', args: { sql: 'SELECT COUNT(*) FROM t', params: [] } },
      { command: 'db_last_insert_rowid', args: {} }
    ]);
  });

  it('answer the new row id after an insert, rows as arrays, and nothing for runs', async () => {
    await invokeCommand(DB_OPEN, { path: newWorkspacePath() });
    expect(await lastInsertRowid()).toBe(0);
    expect(await dbRunBatch(['CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)', "INSERT INTO t VALUES (41, 'a')"])).toBeUndefined();
    expect(await dbRun('INSERT INTO t (v) VALUES (?)', ['b'])).toBeUndefined();
    expect(await lastInsertRowid()).toBe(42);
    expect(await dbQuery('SELECT id, v FROM t WHERE id > ? ORDER BY id', [0])).toEqual([
      [41, 'a'],
      [42, 'b']
    ]);
  });

  it('export the open file as its exact bytes', async () => {
    const path = newWorkspacePath();
    await invokeCommand(DB_OPEN, { path });
    await dbRun('CREATE TABLE t (v TEXT)');
    const bytes = await exportDatabase();
    expect(bytes).toBeInstanceOf(Uint8Array);
    expect(Buffer.from(bytes).equals(readFileSync(path))).toBe(true);
  });

  it('reject with the database text of a refused statement', async () => {
    await invokeCommand(DB_OPEN, { path: newWorkspacePath() });
    expect(await rejection(dbRun('SELECT 1'))).toBe('Execute returned results - did you mean to call query?');
  });

  it('keep integers beyond 2^53 exact both ways', async () => {
    await invokeCommand(DB_OPEN, { path: newWorkspacePath() });
    await dbRun('CREATE TABLE t (id INTEGER PRIMARY KEY, v)');
    await dbRun('INSERT INTO t (id, v) VALUES (?, ?)', [9007199254740993n, -9223372036854775808n]);
    expect(await lastInsertRowid()).toBe(9007199254740993n);
    expect(await dbQuery('SELECT id, v, v = -9223372036854775807 - 1, 7 FROM t')).toEqual([
      [9007199254740993n, -9223372036854775808n, 1, 7]
    ]);
  });
});
