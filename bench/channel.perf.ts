/**
 * Round trips through the window's real WebKitGTK command channel (the test build): a small
 * cached db_query and db_last_insert_rowid against the channel's floor, a command the test build
 * answers with null without any work. Floor and measured loops alternate in one run, so the
 * machine's load falls on all of them alike. The workspace file's bytes through the channel are
 * measured with save-as, in bench/window. Prints figures; asserts nothing. Needs a display
 * (`make bench` provides one).
 */
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, it } from 'vitest';
import { median } from './scenarios/timing';
import { AUTOMATION_NOOP, DB_LAST_INSERT_ROWID, DB_OPEN, DB_QUERY, DB_RUN_BATCH, type HostCommand } from '../ui/host/commands';
import { invokeFromPage } from '../tests/e2e/support/app';
import { PeakMemory, ratio, reporter } from './support/report';
import { openBenchWindow, windowUnavailable, type BenchWindow } from './support/window';

const CALLS = Number(process.env.CALLS ?? 10_000);
const LOOPS = 10;
const WARM_UP = 200;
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

/** Sends one command from the page through the channel; fails with the host's text. */
async function send<Args extends object, Answer>(command: HostCommand<Args, Answer>, args: Args): Promise<void> {
  const answer = await invokeFromPage(benchWindow!.app, command, args);
  if (answer.err !== undefined) throw new Error(`${command.name}: ${answer.err}`);
}

it.runIf(noWindow === null)('round trips through the real channel against its floor', async () => {
  const page = benchWindow!;
  await send(DB_OPEN, { path: join(folder, 'bench.quor') });
  await send(DB_RUN_BATCH, {
    statements: ['CREATE TABLE small (id INTEGER PRIMARY KEY, name TEXT)', "INSERT INTO small (name) VALUES ('one'), ('two'), ('three')"]
  });

  const loops = {
    floor: [AUTOMATION_NOOP.name, '{}'],
    query: [DB_QUERY.name, JSON.stringify({ sql: 'SELECT name FROM small WHERE id = ?', params: [2] })],
    rowid: [DB_LAST_INSERT_ROWID.name, '{}']
  } as const;
  const memory = new PeakMemory();
  for (const [command, args] of Object.values(loops)) await page.call('roundTrips', command, args, WARM_UP);
  const perCall = { floor: [] as number[], query: [] as number[], rowid: [] as number[] };
  for (let loop = 0; loop < LOOPS; loop += 1) {
    for (const [name, [command, args]] of Object.entries(loops) as [keyof typeof loops, readonly [string, string]][]) {
      perCall[name].push(await memory.measure<number>(page, 'roundTrips', command, args, CALLS / LOOPS));
    }
  }
  const us = (values: number[]) => `${(median(values) * 1000).toFixed(1)} us`;
  report(`round trip, ${CALLS} calls each in ${LOOPS} alternating loops (median of the loops' means):`);
  report(`  floor (${AUTOMATION_NOOP.name}, answered with null without work) ${us(perCall.floor)}`);
  report(`  cached db_query ${us(perCall.query)}, ${ratio(median(perCall.query), median(perCall.floor))} floor`);
  report(`  db_last_insert_rowid ${us(perCall.rowid)}, ${ratio(median(perCall.rowid), median(perCall.floor))} floor`);
  report(`  ${memory}`);
});
