/**
 * Backups of a 20 MiB workspace in the real window: how long one takes, keystroke-to-frame latency
 * while the workspace is being backed up next to the same typing without a backup (the floor),
 * and the round trip of a database command while a backup runs next to one without (the wait a
 * write has for the backup's slice of the connection).
 */
import { mkdtempSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, it } from 'vitest';
import { type App, launchApp } from '../../tests/e2e/support/app';
import { answerNextDialog, clickButton, clickIntoText, textOf, until } from '../../tests/e2e/support/workspace';
import { machineLoad } from '../support/report';
import { chapterOfWords, median, ms, percentile, writeWorkspace } from './fixtures';
import { startLatencyProbe, stopLatencyProbe, typeKeys } from './typing';

const MIB = 1024 * 1024;
// 84 kB snapshots of a 10,000-word chapter: 260 of them make a little over 20 MiB.
const SNAPSHOTS = 260;
const ROUNDS = 3;
const KEYS = 150;
const TRIPS = 200;

let folder = '';
let path = '';
let app: App;

function report(line: string): void {
  process.stdout.write(`[bench backup] ${line}\n`);
}

beforeAll(async () => {
  report(`started, ${machineLoad()}`);
  folder = mkdtempSync(join(tmpdir(), 'quor-bench-backup-'));
  path = join(folder, 'backup.quor');
  await writeWorkspace(path, {
    series: 1,
    books: 1,
    chapters: 2,
    snapshots: { count: SNAPSHOTS, of: chapterOfWords(10_000) }
  });
  app = await launchApp();
  await answerNextDialog(app, path);
  await clickButton(app, 'Open Existing');
  await until(async () => (await textOf(app, '[data-testid="word-count"]')) === '0 words', 'the workspace');
  // The backup on open runs first; the measures start once it is in place.
  await until(async () => (await backupCount()) > 0, 'the backup on open', 60_000);
});

afterAll(async () => {
  report(`ended, ${machineLoad()}`);
  await app?.deleteSession();
  rmSync(folder, { recursive: true, force: true });
});

async function backupCount(): Promise<number> {
  return app.executeAsync((done: (count: number) => void) => {
    const ipc = (window as unknown as { __QUOR_IPC__: { invoke(c: string, a: string): Promise<string> } }).__QUOR_IPC__;
    ipc.invoke('backup:list', '{}').then(
      (answer) => done((JSON.parse(answer) as { backups: unknown[] }).backups.length),
      () => done(0)
    );
  });
}

/** Starts backing up in the page, one backup after the other, until `stopBackups`. */
async function startBackups(): Promise<void> {
  await app.execute(() => {
    const ipc = (window as unknown as { __QUOR_IPC__: { invoke(c: string, a: string): Promise<string> } }).__QUOR_IPC__;
    const state = { running: true, durations: [] as number[], failures: [] as string[], done: Promise.resolve() };
    state.done = (async () => {
      while (state.running) {
        const start = performance.now();
        try {
          await ipc.invoke('backup:run', JSON.stringify({ reason: 'by hand', only_if_changed: false }));
          state.durations.push(performance.now() - start);
        } catch (error) {
          state.failures.push(String(error));
        }
      }
    })();
    (window as unknown as { __benchBackups: typeof state }).__benchBackups = state;
  });
}

/** Stops the backups once the one running has ended; answers how long each took. */
async function stopBackups(): Promise<number[]> {
  const { durations, failures } = await app.executeAsync((done: (answer: { durations: number[]; failures: string[] }) => void) => {
    const state = (window as unknown as { __benchBackups: { running: boolean; durations: number[]; failures: string[]; done: Promise<void> } })
      .__benchBackups;
    state.running = false;
    void state.done.then(() => done({ durations: state.durations, failures: state.failures }));
  });
  if (failures.length > 0) throw new Error(`backups failed: ${failures.join('; ')}`);
  return durations;
}

/** The round trips of `TRIPS` queries from the page, one after the other, in ms. */
async function queryTrips(): Promise<number[]> {
  return app.executeAsync((trips: number, done: (times: number[]) => void) => {
    const ipc = (window as unknown as { __QUOR_IPC__: { invoke(c: string, a: string): Promise<string> } }).__QUOR_IPC__;
    void (async () => {
      const times: number[] = [];
      for (let i = 0; i < trips; i += 1) {
        const start = performance.now();
        await ipc.invoke('db_query', JSON.stringify({ sql: 'SELECT count(*) FROM chapters', params: [] }));
        times.push(performance.now() - start);
        // About the pace of a writer: a key every few milliseconds, not a flood.
        await new Promise((resolve) => setTimeout(resolve, 5));
      }
      done(times);
    })();
  }, TRIPS);
}

it('types while a 20 MiB workspace is backed up as fast as without a backup', async () => {
  const size = statSync(path).size;
  await clickIntoText(app);
  const quiet: number[] = [];
  const busy: number[] = [];
  const durations: number[] = [];
  // In turn, so that load on the machine falls on both alike.
  for (let round = 0; round < ROUNDS; round += 1) {
    await startLatencyProbe(app);
    await typeKeys(app, KEYS);
    quiet.push(...(await stopLatencyProbe(app)));
    await startBackups();
    await startLatencyProbe(app);
    await typeKeys(app, KEYS);
    busy.push(...(await stopLatencyProbe(app)));
    durations.push(...(await stopBackups()));
  }
  const line = (values: number[]) => `median ${ms(median(values))}, p99 ${ms(percentile(values, 99))}, max ${ms(Math.max(...values))}`;
  report(`workspace of ${(size / MIB).toFixed(1)} MiB: ${durations.length} backups while typing, each median ${ms(median(durations))}, max ${ms(Math.max(...durations))}`);
  report(`key to drawn frame without a backup (floor): ${line(quiet)} over ${quiet.length} keys`);
  report(`key to drawn frame while backing up:         ${line(busy)} over ${busy.length} keys`);
  report(
    `ratio backing up / floor: median ${(median(busy) / median(quiet)).toFixed(2)}, p99 ${(percentile(busy, 99) / percentile(quiet, 99)).toFixed(2)} (goal: p99 at most 1.5)`
  );
});

it('answers a database command while a backup runs within one slice of the copy', async () => {
  const quiet: number[] = [];
  const busy: number[] = [];
  for (let round = 0; round < ROUNDS; round += 1) {
    quiet.push(...(await queryTrips()));
    await startBackups();
    busy.push(...(await queryTrips()));
    await stopBackups();
  }
  const line = (values: number[]) => `median ${ms(median(values))}, p99 ${ms(percentile(values, 99))}, max ${ms(Math.max(...values))}`;
  report(`query round trip without a backup (floor): ${line(quiet)} over ${quiet.length}`);
  report(`query round trip while backing up:         ${line(busy)} over ${busy.length}`);
  report(`ratio backing up / floor: median ${(median(busy) / median(quiet)).toFixed(2)}, p99 ${(percentile(busy, 99) / percentile(quiet, 99)).toFixed(2)}`);
});
