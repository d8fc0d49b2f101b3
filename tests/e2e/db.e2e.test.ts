import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { SqlArgs } from '../../ui/data/types';
import {
  DB_EXPORT,
  DB_LAST_INSERT_ROWID,
  DB_OPEN,
  DB_QUERY,
  DB_RUN,
  DB_RUN_BATCH,
  hostCommand
} from '../../ui/host/commands';
import { type App, dataHome, invokeFromPage, launchApp } from './support/app';

interface PageRun {
  answers: { ok?: string; err?: string }[];
}

describe('database commands from the page', () => {
  let app: App;
  let folder: string;

  beforeAll(async () => {
    folder = mkdtempSync(join(tmpdir(), 'quor-db-e2e-'));
    app = await launchApp();
  });

  afterAll(async () => {
    await app?.deleteSession();
    rmSync(folder, { recursive: true, force: true });
  });

  it('opens a workspace file, writes, queries and exports it, in the order the page sent the calls', async () => {
    const path = join(folder, 'novel.quor');
    const calls: [string, Record<string, unknown>][] = [
      [DB_OPEN.name, { path }],
      [DB_RUN_BATCH.name, { statements: ['CREATE TABLE chapters (id INTEGER PRIMARY KEY, name TEXT, words INTEGER)'] }],
      [DB_RUN.name, { sql: 'INSERT INTO chapters (name, words) VALUES (?, ?)', params: ['Opening', 1200] }],
      [DB_RUN.name, { sql: 'INSERT INTO chapters (name, words) VALUES (?, ?)', params: ['Café', 9007199254740993] }],
      [DB_LAST_INSERT_ROWID.name, {}],
      [DB_QUERY.name, { sql: 'SELECT id, name, words FROM chapters ORDER BY id', params: [] }],
      [DB_RUN.name, { sql: 'SELECT 1', params: [] }],
      [DB_EXPORT.name, {}]
    ];
    // Every call is sent before the first answer arrives; each answer's raw JSON text is kept.
    const run = await app.executeAsync(
      (callsJson: string, done: (r: PageRun) => void) => {
        const ipc = (window as unknown as { __QUOR_IPC__: { invoke(c: string, a: string): Promise<string> } })
          .__QUOR_IPC__;
        const sent = (JSON.parse(callsJson) as [string, unknown][]).map(([command, args]) =>
          ipc.invoke(command, JSON.stringify(args)).then(
            (text) => ({ ok: text }),
            (e: unknown) => ({ err: e instanceof Error ? e.message : String(e) })
          )
        );
        Promise.all(sent).then((answers) => done({ answers }));
      },
      JSON.stringify(calls)
    );
    const [open, batch, first, second, rowid, rows, select, exported] = run.answers;
    expect([open, batch, first, second]).toEqual([{ ok: 'null' }, { ok: 'null' }, { ok: 'null' }, { ok: 'null' }]);
    expect(rowid).toEqual({ ok: '2' });
    // JSON.stringify in the page already rounded 2^53 + 1 to 2^53; what the host stored comes back verbatim.
    expect(rows).toEqual({ ok: '[[1,"Opening",1200],[2,"Café",9007199254740992]]' });
    expect(select).toEqual({ err: 'Execute returned results - did you mean to call query?' });
    const bytes = Buffer.from(JSON.parse(exported.ok ?? '[]') as number[]);
    expect(bytes.equals(readFileSync(path))).toBe(true);

    const log = readFileSync(join(dataHome(), 'com.kajru.quor-tolvane', 'logs', 'Quor Tolvane.log'), 'utf8');
    expect(log).toContain(`[quor_tolvane_lib][INFO] db_open path=${path}\n`);
  });

  it('answers failures as plain texts and keeps the workspace usable', async () => {
    expect(await invokeFromPage(app, DB_OPEN, { path: join(folder, 'missing', 'x.quor') })).toEqual({
      err: `unable to open database file: ${join(folder, 'missing', 'x.quor')}`
    });
    expect(await invokeFromPage(app, DB_QUERY, { sql: 'SELECT 1', params: [] })).toEqual({ err: 'no database open' });
    expect(await invokeFromPage(app, DB_OPEN, { path: join(folder, 'novel.quor') })).toEqual({ ok: null });
    expect(await invokeFromPage(app, DB_QUERY, { sql: 'SELECT count(*) FROM chapters', params: [] })).toEqual({
      ok: [[2]]
    });
    // Arguments the types forbid, as a page that does not check them would send.
    expect(await invokeFromPage(app, DB_RUN, { sql: 'SELECT 1' } as SqlArgs)).toEqual({
      err: 'invalid argument `params` for command `db_run`: missing required key'
    });
    expect(await invokeFromPage(app, hostCommand('db_Open'), { path: ':memory:' })).toEqual({ err: 'command db_Open not found' });
  });
});
