/**
 * The data layer on a large workspace, in node (against out/quor-bridge) and in the real window
 * (the test build under WebKitWebDriver, through the real channel): open a 20,000-chapter
 * workspace and read its tree, save a 150,000-word chapter, list a history of 15 such snapshots.
 * The tree read is compared with the same query run by the sqlite3 shell on the same file, in
 * the same rounds. Prints figures and the window's memory; asserts nothing about time.
 */
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, it } from 'vitest';
import { startBridge, type Bridge } from '../tests/ui/support/bridge';
import { WORKSPACE_TREE_QUERY } from '../ui/data/tree';
import * as scenarios from './scenarios/data-layer';
import { median } from './scenarios/timing';
import { measureRounds, ms, ratio, reporter, type RoundsStep, type WindowRun } from './support/report';
import { openBenchWindow, windowUnavailable, type BenchWindow } from './support/window';

const ROUNDS = 7;
const report = reporter('data-layer');
const noWindow = windowUnavailable();

let folder = '';
let bridge: Bridge | undefined;
let benchWindow: BenchWindow | undefined;
const nodeFile = () => join(folder, 'node.quor');
const windowFile = () => join(folder, 'window.quor');

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), 'quor-bench-'));
  bridge = await startBridge({ logDir: folder });
  await scenarios.generateBigWorkspace(nodeFile());
  if (noWindow === null) {
    benchWindow = await openBenchWindow();
    await benchWindow.call('generateBigWorkspace', windowFile());
  }
}, 600_000);

afterAll(async () => {
  await benchWindow?.close();
  await bridge?.stop();
  rmSync(folder, { recursive: true, force: true });
});

/** The sqlite3 shell running one query on a file: the whole process, and the query alone by its own timer. */
function sqliteShell(path: string, sql: string): { wall: number; query: number } {
  const start = performance.now();
  const run = spawnSync('sqlite3', [path], { input: `.timer on\n${sql.replace(/\n/g, ' ')};\n`, encoding: 'utf8', maxBuffer: 1 << 28 });
  const wall = performance.now() - start;
  if (run.status !== 0) throw new Error(`sqlite3 failed: ${run.stderr}`);
  const timer = /Run Time: real ([\d.]+)/.exec(run.stdout);
  return { wall, query: timer ? Number(timer[1]) * 1000 : Number.NaN };
}

const inWindow = (run: WindowRun) => (benchWindow ? { bench: benchWindow, runs: { 'in the page': run } } : undefined);
const measure = (step: Omit<RoundsStep, 'rounds'>) => measureRounds(report, { ...step, rounds: ROUNDS });

it('opens a 20,000-chapter workspace and reads its tree', async () => {
  report(`${scenarios.SERIES} series x ${scenarios.BOOKS_PER_SERIES} books x ${scenarios.CHAPTERS_PER_BOOK} chapters = ${scenarios.CHAPTERS} chapters, file ${(statSync(nodeFile()).size / 1e6).toFixed(1)} MB; median (range) of ${ROUNDS} rounds`);
  report(noWindow === null ? 'window: the test build under WebKitWebDriver, the real command channel' : `window: left out, ${noWindow}`);
  await measure({
    label: 'open + migration check + tree read',
    node: () => scenarios.openAndReadTree(nodeFile(), 1),
    window: inWindow((w, memory) => memory.measure(w, 'openAndReadTree', windowFile(), 1))
  });
  const shellQuery: number[] = [];
  await measure({
    label: 'tree read alone (query through the host, then the tree built)',
    reference: {
      name: 'sqlite3 shell',
      run: () => {
        const shell = sqliteShell(nodeFile(), WORKSPACE_TREE_QUERY);
        shellQuery.push(shell.query);
        return shell.wall;
      }
    },
    node: () => scenarios.readTree(1),
    window: inWindow((w, memory) => memory.measure(w, 'readTree', 1))
  });
  report(`  (the sqlite3 shell runs the same query on the same file as a whole process; by its own timer the query takes ${ms(median(shellQuery))})`);
});

it('saves a 150,000-word chapter and lists a history of 15 snapshots of it', async () => {
  report(`save of a ${scenarios.BIG_CHAPTER_WORDS.toLocaleString('en')}-word chapter (${(scenarios.bigChapterSize() / 1e6).toFixed(2)} MB of JSON)`);
  await measure({
    label: 'chapter save',
    node: () => scenarios.saveBigChapter(1),
    window: inWindow((w, memory) => memory.measure(w, 'saveBigChapter', 1))
  });
  await scenarios.snapshotBigChapter();
  await benchWindow?.call('snapshotBigChapter');
  const list = await measure({
    label: 'history list of 15 snapshots of that chapter, with word counts',
    node: () => scenarios.listBigHistory(1),
    window: inWindow((w, memory) => memory.measure(w, 'listBigHistory', 1))
  });
  await measure({
    label: 'of which the history query through the host',
    node: () => scenarios.queryBigHistory(1),
    window: inWindow((w, memory) => memory.measure(w, 'queryBigHistory', 1))
  });
  const floor = await measure({
    // saved_at is stored after the content, so even this walks every snapshot's pages.
    label: 'floor: the same snapshots listed uncounted (ids and times through the host)',
    node: () => scenarios.queryBigHistoryUncounted(1),
    window: inWindow((w, memory) => memory.measure(w, 'queryBigHistoryUncounted', 1))
  });
  const [ours, least] = [list, floor].map((step) => step.window['in the page'] ?? { times: step.node, memory: undefined });
  report(
    `history list against its goals: ${ms(median(ours.times))} (goal <= 200 ms), floor ${ms(median(least.times))}, ratio ${ratio(median(ours.times), median(least.times))}; ` +
      `host above rest ${ours.memory ? `${ours.memory.above().host.toFixed(0)} MiB` : 'not measured'} (goal <= 30 MiB), floor ${least.memory ? `${least.memory.above().host.toFixed(0)} MiB` : 'not measured'}`
  );
});
