import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { SqlArgs } from '../../ui/data/types';
import {
  DB_EXPORT,
  DB_LAST_INSERT_ROWID,
  DB_OPEN,
  DB_QUERY,
  DB_RUN,
  DB_RUN_BATCH,
  hostCommand,
  type NoArgs
} from '../../ui/host/commands';
import { invoke, invokeRaw } from '../../ui/host/core';
import { bridgeBinary, startBridge, type Bridge } from './support/bridge';

// Integers that JSON.parse would round: each becomes a BigInt, everything else stays as it is.
function parseKeepingBigIntegers(text: string): unknown {
  const marked = text.replace(/"(?:[^"\\]|\\.)*"|-?\d+(?:\.\d+)?(?:[eE][+-]?\d+)?/g, (token) =>
    /^-?\d+$/.test(token) && !Number.isSafeInteger(Number(token)) ? `{"$big":"${token}"}` : token
  );
  return JSON.parse(marked, (_key, value) =>
    value !== null && typeof value === 'object' && typeof value.$big === 'string' ? BigInt(value.$big) : value
  );
}

let bridge: Bridge;
let folder: string;

beforeEach(async () => {
  folder = mkdtempSync(join(tmpdir(), 'quor-db-bridge-'));
  bridge = await startBridge({ logDir: join(folder, 'logs') });
});

afterEach(async () => {
  await bridge.stop();
  rmSync(folder, { recursive: true, force: true });
});

async function openWorkspace(): Promise<string> {
  const path = join(folder, 'book.quor');
  await invoke(DB_OPEN, { path });
  await invoke(DB_RUN, { sql: 'CREATE TABLE cells (id INTEGER PRIMARY KEY, v)', params: [] });
  return path;
}

describe('database commands through the bridge', () => {
  it('binds parameters and answers rows as arrays of values in column order', async () => {
    await openWorkspace();
    for (const v of [true, false, 42, -7, 1.5, 'text', '', null]) {
      await invoke(DB_RUN, { sql: 'INSERT INTO cells (v) VALUES (?)', params: [v] });
    }
    const rows = await invoke(DB_QUERY, { sql: 'SELECT v, typeof(v) FROM cells ORDER BY id', params: [] });
    expect(rows).toEqual([
      [1, 'integer'],
      [0, 'integer'],
      [42, 'integer'],
      [-7, 'integer'],
      [1.5, 'real'],
      ['text', 'text'],
      ['', 'text'],
      [null, 'null']
    ]);
    expect(await invoke(DB_LAST_INSERT_ROWID)).toBe(8);
  });

  it('keeps integers beyond 2^53 exactly as the host wrote them', async () => {
    await openWorkspace();
    await invoke(DB_RUN_BATCH, {
      statements: ['INSERT INTO cells (v) VALUES (9007199254740993), (9223372036854775807), (-9223372036854775808)']
    });
    const sql = 'SELECT v FROM cells ORDER BY id';
    // The answer's own text carries every digit; the default parse would round the first to ...992.
    expect(await bridge.invoke(DB_QUERY.name, JSON.stringify({ sql, params: [] }))).toBe(
      '[[9007199254740993],[9223372036854775807],[-9223372036854775808]]'
    );
    const rows = await invoke(DB_QUERY, { sql, params: [] }, parseKeepingBigIntegers);
    expect(rows).toEqual([[9007199254740993n], [9223372036854775807n], [-9223372036854775808n]]);
    await invoke(DB_RUN, { sql: 'INSERT INTO cells (id, v) VALUES (9007199254740993, 0)', params: [] });
    expect(await invoke(DB_LAST_INSERT_ROWID, {}, parseKeepingBigIntegers)).toBe(9007199254740993n);
  });

  it('rejects with the host text itself, and the connection stays usable', async () => {
    await expect(invoke(DB_QUERY, { sql: 'SELECT 1', params: [] })).rejects.toBe('no database open');
    await openWorkspace();
    await expect(invoke(hostCommand<NoArgs, null>('db_drop_everything'))).rejects.toBe('command db_drop_everything not found');
    // Arguments the types forbid, as a page that does not check them would send.
    await expect(invoke(DB_RUN, { sql: 'SELECT 1' } as SqlArgs)).rejects.toBe(
      'invalid argument `params` for command `db_run`: missing required key'
    );
    await expect(invoke(DB_RUN, { sql: 'INSERT INTO cells (v) VALUES (?)', params: [[1]] } as unknown as SqlArgs)).rejects.toBe(
      'unsupported param type at index 0'
    );
    await expect(invoke(DB_RUN, { sql: 'SELECT 1', params: [] })).rejects.toBe(
      'Execute returned results - did you mean to call query?'
    );
    expect(await invoke(DB_QUERY, { sql: 'SELECT count(*) FROM cells', params: [] })).toEqual([[0]]);
  });

  it('answers a request it cannot read under its id, so the caller learns why', async () => {
    const unreadable = bridge.invoke(DB_QUERY.name, '{"sql": SELECT 1}');
    const next = bridge.invoke(DB_LAST_INSERT_ROWID.name, '{}');
    await expect(unreadable).rejects.toThrow('bridge: request is not a JSON object');
    await expect(next).rejects.toThrow('no database open');
  });

  it('answers a line without a readable id in turn, with a null id', async () => {
    const child = spawn(bridgeBinary, [], { env: { ...process.env, QUOR_BRIDGE_LOG_DIR: join(folder, 'raw-logs') } });
    const lines: string[] = [];
    createInterface({ input: child.stdout }).on('line', (line) => lines.push(line));
    const exited = new Promise((resolve) => child.once('exit', resolve));
    child.stdin.end('garbage\n  {"id": 12, "cmd": nope}\n{"id":13,"cmd":"db_nope","args":{}}\n');
    await exited;
    expect(lines).toEqual([
      '{"id":null,"err":"bridge: request is not a JSON object"}',
      '{"id":12,"err":"bridge: request is not a JSON object"}',
      '{"id":13,"err":"command db_nope not found"}'
    ]);
  });

  it('runs calls sent without waiting one after the other, in the order sent', async () => {
    await openWorkspace();
    const sends = ['a', 'b', 'c', 'd'].map((v) => invoke(DB_RUN, { sql: 'INSERT INTO cells (v) VALUES (?)', params: [v] }));
    const query = invoke(DB_QUERY, { sql: 'SELECT v FROM cells ORDER BY id', params: [] });
    await Promise.all(sends);
    expect(await query).toEqual([['a'], ['b'], ['c'], ['d']]);
  });

  it('exports the bytes of the database file, raw or as a list of numbers, and logs the open', async () => {
    const path = await openWorkspace();
    await invoke(DB_RUN_BATCH, { statements: ["INSERT INTO cells (v) VALUES ('kept')"] });
    const bytes = await invokeRaw(DB_EXPORT, {});
    expect(Buffer.from(bytes).equals(readFileSync(path))).toBe(true);
    // A caller on the JSON channel gets the same bytes as numbers.
    const listed = await invoke(hostCommand<NoArgs, number[]>(DB_EXPORT.name));
    expect(Buffer.from(listed).equals(readFileSync(path))).toBe(true);
    const logs = join(folder, 'logs');
    const log = readFileSync(join(logs, readdirSync(logs)[0]), 'utf8');
    expect(log).toMatch(new RegExp(`^\\[\\d{4}-\\d\\d-\\d\\d\\]\\[\\d\\d:\\d\\d:\\d\\d\\]\\[quor_tolvane_lib\\]\\[INFO\\] db_open path=${path}\\n$`));
  });
});
