/**
 * One running instance per workspace file, between processes: each bridge stands for a window.
 */
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { AUTOMATION_ANSWER_DIALOG, DB_COPY_TO, DB_EXPORT, DB_OPEN, DB_QUERY, DB_RUN, DIALOG_SAVE, type HostCommand } from '../../ui/host/commands';
import { startBridge, type Bridge } from './support/bridge';

const ALREADY_OPEN = 'This workspace is already open in another window.';

let folder = '';
let bridges: Bridge[] = [];

beforeEach(() => {
  folder = mkdtempSync(join(tmpdir(), 'quor-host-claim-'));
});

afterEach(async () => {
  await Promise.all(bridges.map((bridge) => bridge.stop()));
  bridges = [];
  rmSync(folder, { recursive: true, force: true });
});

/** Starts an instance; its calls answer the parsed value or reject with the host's text. */
async function instance() {
  const bridge = await startBridge({ logDir: join(folder, `logs-${bridges.length}`) });
  bridges.push(bridge);
  const call = async <Args extends object, Answer>(command: HostCommand<Args, Answer>, args: Args): Promise<Answer> =>
    JSON.parse(await bridge.invoke(command.name, JSON.stringify(args))) as Answer;
  const sql = (text: string) => call(DB_RUN, { sql: text, params: [] });
  return { bridge, call, sql };
}

function isRunning(pid: number): boolean {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

async function until(check: () => boolean): Promise<void> {
  while (!check()) await new Promise((resolve) => setTimeout(resolve, 20));
}

/** What another program reads from the file while it is open. */
const shellRead = (path: string, sql: string) => execFileSync('sqlite3', ['-readonly', path, sql], { encoding: 'utf8' }).trim();

/** Python's sqlite3 writing a row without waiting for any lock. */
const WRITE_ONE_ROW = `import sqlite3, sys
db = sqlite3.connect(sys.argv[1], timeout=0, isolation_level=None)
db.execute("BEGIN IMMEDIATE")
db.execute("INSERT INTO t VALUES ('from elsewhere')")
db.execute("COMMIT")`;

// Each test starts processes of its own, which a busy machine can make slow.
describe('a workspace file open in one instance', { timeout: 30_000 }, () => {
  it('is refused to a second one until the first is killed, and others still read it meanwhile', async () => {
    const path = join(folder, 'book.quor');
    const first = await instance();
    await first.call(DB_OPEN, { path });
    await first.sql('CREATE TABLE t (a)');
    await first.sql("INSERT INTO t VALUES ('acknowledged')");
    const second = await instance();
    await expect(second.call(DB_OPEN, { path })).rejects.toThrow(ALREADY_OPEN);
    expect(shellRead(path, 'SELECT a FROM t')).toBe('acknowledged');

    process.kill(first.bridge.pid, 'SIGKILL');
    await until(() => !isRunning(first.bridge.pid));
    // The kernel let go of the claim with the process.
    await second.call(DB_OPEN, { path });
    expect(await second.call(DB_QUERY, { sql: 'SELECT a FROM t', params: [] })).toEqual([['acknowledged']]);
  });

  it('stays held through the host’s own reads of the file, and leaves SQLite’s locks to other programs', async () => {
    const path = join(folder, 'book.quor');
    const copy = join(folder, 'copy.quor');
    const first = await instance();
    await first.call(DB_OPEN, { path });
    await first.sql('CREATE TABLE t (a)');
    // Each of these opens the file and closes it again, which ends every record lock of the process.
    await first.bridge.invoke(DB_EXPORT.name, '{}');
    await first.call(AUTOMATION_ANSWER_DIALOG, { answer: copy });
    await first.call(DIALOG_SAVE, { options: {} });
    await first.call(DB_COPY_TO, { path: copy });
    await first.call(DB_OPEN, { path });
    const second = await instance();
    await expect(second.call(DB_OPEN, { path })).rejects.toThrow(ALREADY_OPEN);
    // Another program takes SQLite's write lock and commits while the file is held.
    execFileSync('python3', ['-c', WRITE_ONE_ROW, path]);
    expect(await first.call(DB_QUERY, { sql: 'SELECT a FROM t', params: [] })).toEqual([['from elsewhere']]);
  });
});
