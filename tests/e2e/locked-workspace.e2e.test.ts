/**
 * What an author meets while another program holds the workspace file's lock (a reader in the
 * middle of a read, a backup tool): the window stays usable, nothing typed is lost on close, and
 * everything reaches the file once the lock goes.
 */
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { type App, keepScreenshot, launchApp } from './support/app';
import { blocksNow, holdReadLock, notSavedMark, typeUntilStored, unsavedQuestion } from './support/failing-writes';
import { removeFolder } from './support/folders';
import {
  appPid,
  clickButton,
  clickIntoText,
  closeLikeWindowManager,
  isRunning,
  newWorkspaceFromWelcome,
  scratchFolder,
  typeText,
  until
} from './support/workspace';

const folder = scratchFolder('locked');
const path = join(folder, 'locked.quor');
let app: App;
let release: (() => Promise<void>) | undefined;

const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

async function lock(): Promise<void> {
  release = await holdReadLock(path);
}

async function unlock(): Promise<void> {
  await release?.();
  release = undefined;
}

/** How long the window takes to run a line of script and answer it, in ms. */
async function roundTrip(): Promise<number> {
  const started = performance.now();
  await app.execute(() => 1);
  return performance.now() - started;
}

beforeAll(async () => {
  app = await launchApp();
  await newWorkspaceFromWelcome(app, path);
  await typeUntilStored(app, path, 'one');
});

afterAll(async () => {
  await unlock();
  await app?.deleteSession().catch(() => undefined);
  await removeFolder(folder);
});

afterEach(async (context) => {
  if (context.task.result?.state === 'fail' && isRunning(appPid())) {
    await keepScreenshot(app, `failed-locked-${context.task.name.slice(0, 40)}`);
  }
  await unlock();
});

describe('while another program holds the workspace’s lock', () => {
  it('answers a script at once while a save waits for the lock, and stores the text once the lock goes', async () => {
    await lock();
    await typeText(app, ' two');
    // The autosave leaves half a second after the last key and waits up to 5 s for the lock.
    await pause(1_000);
    const times: number[] = [];
    for (let i = 0; i < 10; i += 1) {
      times.push(await roundTrip());
      await pause(250);
    }
    expect(blocksNow(path)).toEqual(['one']);
    // A window that waits for the lock answers after seconds; one that does not, at once (within
    // 100 ms on a quiet machine, the figure of the benchmark). The bound leaves room for a busy one.
    expect(Math.max(...times), times.join(', ')).toBeLessThan(1_000);

    await unlock();
    await until(() => blocksNow(path)?.[0] === 'one two', 'the text in the file once the lock goes', 20_000);
    await until(async () => (await notSavedMark(app)) === null, 'the mark to go');
  });

  it('asks at once on close when a change is already kept, stays on Cancel, and stores the text once the lock goes', async () => {
    await lock();
    await typeText(app, ' three');
    await until(async () => (await notSavedMark(app)) !== null, 'the mark', 15_000);
    const pid = appPid();

    const asked = performance.now();
    closeLikeWindowManager(pid);
    await until(async () => (await unsavedQuestion(app)) !== null, 'the question', 2_000);
    expect(performance.now() - asked).toBeLessThan(2_000);
    expect(await unsavedQuestion(app)).toContain('database is locked');
    await keepScreenshot(app, 'locked-close-question');
    await clickButton(app, 'Cancel');
    // Past the time a close may take: the window stays.
    await pause(4_000);
    expect(isRunning(pid)).toBe(true);

    await unlock();
    await until(() => blocksNow(path)?.[0] === 'one two three', 'the text in the file once the lock goes', 20_000);
    await until(async () => (await notSavedMark(app)) === null, 'the mark to go');
  });

  it('asks when the writes of a close outlast its wait, and closes by itself once the text is stored', async () => {
    await lock();
    // The question's Cancel gave the text the focus back at its start.
    await clickIntoText(app);
    await typeText(app, ' four');
    const pid = appPid();
    // The text's save is still waiting for the lock: nothing was kept yet.
    closeLikeWindowManager(pid);
    await until(async () => (await unsavedQuestion(app)) !== null, 'the question', 10_000);
    expect(isRunning(pid)).toBe(true);
    await keepScreenshot(app, 'locked-close-waiting');

    await unlock();
    await until(() => !isRunning(pid), 'the application to end', 20_000);
    expect(blocksNow(path)).toEqual(['one two three four']);
  });
});
