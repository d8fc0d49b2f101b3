/**
 * Database commands through the window's real WebKitGTK command channel (the test build):
 *  (a) round trips of a small cached db_query and of db_last_insert_rowid against the channel's
 *      floor, a call the host answers without any work; floor and measured loops alternate in
 *      one run, so the machine's load falls on both alike;
 *  (b) db_export of a ~20 MB workspace file against `cat file > /dev/null`, with the memory of
 *      the host and of its web process while the page receives it.
 * Prints figures; asserts nothing. Needs a display (`make bench` provides one).
 */
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, it } from 'vitest';
import { median } from './scenarios/timing';
import { PeakMemory, ms, ratio, reporter } from './support/report';
import { openBenchWindow, windowUnavailable, type BenchWindow } from './support/window';

const CALLS = Number(process.env.CALLS ?? 10_000);
const LOOPS = 10;
const WARM_UP = 200;
// Answered by the host without touching the database. Until the test build has a command that
// succeeds with null, an unknown name serves: its error answer is as small and does no work.
const FLOOR = 'bench_nothing';
const report = reporter('channel');
const noWindow = windowUnavailable();

let folder = '';
let benchWindow: BenchWindow | undefined;

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), 'quor-bench-db-'));
  if (noWindow === null) benchWindow = await openBenchWindow();
  else report(`left out: ${noWindow}`);
}, 120_000);

afterAll(async () => {
  await benchWindow?.close();
  rmSync(folder, { recursive: true, force: true });
});

async function invoke(command: string, args: object): Promise<void> {
  const answer = await benchWindow!.app.executeAsync(
    (command: string, argsJson: string, done: (error: string | null) => void) => {
      const ipc = (window as unknown as { __QUOR_IPC__: { invoke(c: string, a: string): Promise<string> } }).__QUOR_IPC__;
      ipc.invoke(command, argsJson).then(
        () => done(null),
        (e: unknown) => done(String(e instanceof Error ? e.message : e))
      );
    },
    command,
    JSON.stringify(args)
  );
  if (answer !== null) throw new Error(`${command}: ${answer}`);
}

it.runIf(noWindow === null)('round trips and db_export through the real channel', async () => {
  const page = benchWindow!;
  const file = join(folder, 'bench.quor');
  await invoke('db_open', { path: file });
  await invoke('db_run_batch', {
    statements: [
      'CREATE TABLE small (id INTEGER PRIMARY KEY, name TEXT)',
      "INSERT INTO small (name) VALUES ('one'), ('two'), ('three')",
      'CREATE TABLE chapters (id INTEGER PRIMARY KEY, content TEXT)',
      'WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) ' +
        'INSERT INTO chapters (content) SELECT hex(randomblob(2000)) FROM n'
    ]
  });

  const loops = {
    floor: [FLOOR, '{}'],
    query: ['db_query', JSON.stringify({ sql: 'SELECT name FROM small WHERE id = ?', params: [2] })],
    rowid: ['db_last_insert_rowid', '{}']
  } as const;
  for (const [command, args] of Object.values(loops)) await page.call('roundTrips', command, args, WARM_UP);
  const perCall = { floor: [] as number[], query: [] as number[], rowid: [] as number[] };
  for (let loop = 0; loop < LOOPS; loop += 1) {
    for (const [name, [command, args]] of Object.entries(loops) as [keyof typeof loops, readonly [string, string]][]) {
      perCall[name].push(await page.call<number>('roundTrips', command, args, CALLS / LOOPS));
    }
  }
  const us = (values: number[]) => `${(median(values) * 1000).toFixed(1)} us`;
  report(`round trip, ${CALLS} calls each in ${LOOPS} alternating loops (median of the loops' means):`);
  report(`  floor (${FLOOR}, answered without work) ${us(perCall.floor)}`);
  report(`  cached db_query ${us(perCall.query)}, ${ratio(median(perCall.query), median(perCall.floor))} floor`);
  report(`  db_last_insert_rowid ${us(perCall.rowid)}, ${ratio(median(perCall.rowid), median(perCall.floor))} floor`);

  const size = statSync(file).size;
  const cat: number[] = [];
  const exports: { channel: number; bytes: number; length: number; text: number }[] = [];
  const memory = new PeakMemory();
  for (let i = 0; i < 3; i += 1) {
    const began = process.hrtime.bigint();
    execFileSync('sh', ['-c', `cat '${file}' > /dev/null`]);
    cat.push(Number(process.hrtime.bigint() - began) / 1e6);
    exports.push(await memory.measure(page, 'exportDatabaseOnce'));
  }
  const mid = [...exports].sort((a, b) => a.channel - b.channel)[1];
  if (mid.length !== size) throw new Error(`export answered ${mid.length} bytes of ${size}`);
  report(
    `db_export of a ${(size / 1048576).toFixed(1)} MiB file (answer ${(mid.text / 1048576).toFixed(1)} MiB of JSON text): ` +
      `${ms(mid.channel)} to the answer text, ${ms(mid.bytes)} to bytes in the page; cat > /dev/null ${ms(median(cat))}; ` +
      `${ratio(mid.channel, median(cat))} cat (to bytes ${ratio(mid.bytes, median(cat))})`
  );
  report(`  ${memory}`);
});
