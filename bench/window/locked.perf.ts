/**
 * The window while another program holds the workspace's lock: how long a line of script takes
 * to answer (a WebDriver round trip through the window's main loop) while the text's save waits
 * for the lock, beside the same round trip with the file free (the floor). Prints figures and
 * ratios; asserts nothing about time. Runs with the window benchmarks (make bench).
 */
import { join } from 'node:path';
import { afterAll, beforeAll, it } from 'vitest';
import { type App, launchApp } from '../../tests/e2e/support/app';
import { blocksNow, holdReadLock, typeUntilStored } from '../../tests/e2e/support/failing-writes';
import { removeFolder } from '../../tests/e2e/support/folders';
import { newWorkspaceFromWelcome, scratchFolder, typeText, until } from '../../tests/e2e/support/workspace';
import { machineLoad, ratio, reporter, spread } from '../support/report';
import { percentile } from './fixtures';

const SAMPLES = 40;
/** Between two round trips: the samples spread over the lock's 5 s wait. */
const GAP_MS = 60;

const report = reporter('locked');
const folder = scratchFolder('bench-locked');
const path = join(folder, 'locked.quor');
let app: App;

const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

async function roundTrips(): Promise<number[]> {
  const times: number[] = [];
  for (let i = 0; i < SAMPLES; i += 1) {
    const started = performance.now();
    await app.execute(() => 1);
    times.push(performance.now() - started);
    await pause(GAP_MS);
  }
  return times;
}

beforeAll(async () => {
  app = await launchApp();
  await newWorkspaceFromWelcome(app, path);
  await typeUntilStored(app, path, 'free');
});

afterAll(async () => {
  await app?.deleteSession();
  await removeFolder(folder);
});

it('answers a script while a save waits for the lock as fast as with the file free', async () => {
  report(machineLoad());
  const free = await roundTrips();
  const release = await holdReadLock(path);
  let locked: number[];
  try {
    await typeText(app, ' held');
    // The save leaves half a second after the last key and then waits for the lock.
    await pause(800);
    locked = await roundTrips();
  } finally {
    await release();
  }
  await until(() => blocksNow(path)?.[0] === 'free held', 'the text stored once the lock goes', 20_000);
  report(`round trip, file free: median ${spread(free)}, p90 ${percentile(free, 90).toFixed(0)} ms`);
  report(`round trip, save waiting for the lock: median ${spread(locked)}, p90 ${percentile(locked, 90).toFixed(0)} ms`);
  report(`ratio locked / free: median ${ratio(percentile(locked, 50), percentile(free, 50))}, slowest ${ratio(Math.max(...locked), Math.max(...free))}`);
}, 120_000);
