/**
 * Memory as an author's system monitor counts it beside the other writing tools: the proportional
 * set size (PSS, from /proc/PID/smaps_rollup) of the whole process tree, the window's process and
 * every process it started (web and network), read SETTLE_S seconds after each state is reached:
 * - at rest after the welcome dialog, for the host as shipped (its start-up probe build) and for a
 *   bare web view that draws the same way (bench/bare_webview.cpp), the floor;
 * - then for the test build under the driver: at rest, with a workspace open, and with a
 *   150,000-word chapter shown: the workspace beside that build's own rest, the chapter beside
 *   both, its own cost being what it adds to the open workspace.
 * The windows run one at a time, in turn, PAIRS times (with BEFORE_BUILD, the other build's in
 * each pair too); prints min, median and max. Asserts nothing.
 */
import { spawn, type ChildProcessWithoutNullStreams } from 'node:child_process';
import { copyFileSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { afterAll, beforeAll, it } from 'vitest';
import { removeFolder } from '../../tests/e2e/support/folders';
import { answerNextDialog, clickButton, clickSidebarEntry, textOf, until } from '../../tests/e2e/support/workspace';
import { benchBinaryOf, benchBuilds, openOwnWindow, type Build, type ByBuild } from '../support/builds';
import { wholeChapterLaidOut } from '../support/long-chapter';
import { killTree, treeMemory, type TreeMemory } from '../support/process-tree';
import { machineLoad, reporter } from '../support/report';
import { chapterOfWords, median, writeWorkspace } from './fixtures';

const PAIRS = Number(process.env.PAIRS ?? 5);
const SETTLE_S = Number(process.env.SETTLE_S ?? 20);
const LONG_WORDS = 150_000;
const GOAL_REST_MIB = 160;
const GOAL_REST_RATIO = 1.2;
const GOAL_CHAPTER_MIB = 40;

const report = reporter('memory');
const settle = () => new Promise((resolve) => setTimeout(resolve, SETTLE_S * 1000));

let folder = '';
let workspace = '';

beforeAll(async () => {
  report(`started, ${machineLoad()}; ${PAIRS} pairs, each reading ${SETTLE_S} s after its state is reached`);
  folder = mkdtempSync(join(tmpdir(), 'quor-bench-memory-'));
  workspace = join(folder, 'memory.quor');
  await writeWorkspace(workspace, {
    series: 1,
    books: 1,
    chapters: 2,
    firstChapters: [chapterOfWords(0), chapterOfWords(LONG_WORDS)]
  });
});

afterAll(async () => {
  report(`ended, ${machineLoad()}`);
  if (folder) await removeFolder(folder);
});

/**
 * Waits for the line `label=...` that a benchmark binary prints when it reaches a state; the
 * host's log lines on the same output, each in brackets first, are passed over.
 */
async function readClock(lines: AsyncIterator<string>, binary: string, label: string): Promise<void> {
  for (;;) {
    const { value, done } = await lines.next();
    if (!done && String(value).startsWith('[')) continue;
    if (done || !String(value).startsWith(`${label}=`)) throw new Error(`${binary}: expected ${label}, read ${String(value)}`);
    return;
  }
}

/** Starts a benchmark binary on its own, waits for its first screen, and reads its tree once it has settled. */
async function restingMemory(binary: string, clocks: string[]): Promise<TreeMemory> {
  const dataHome = mkdtempSync(join(folder, 'data-'));
  const child: ChildProcessWithoutNullStreams = spawn(binary, [], { env: { ...process.env, XDG_DATA_HOME: dataHome } });
  const pid = child.pid;
  if (pid === undefined) throw new Error(`${binary} did not start`);
  try {
    const lines = createInterface({ input: child.stdout })[Symbol.asyncIterator]();
    for (const clock of clocks) await readClock(lines, binary, clock);
    await settle();
    return treeMemory(pid);
  } finally {
    killTree(pid);
    await removeFolder(dataHome);
  }
}

interface TestBuildMemory {
  rest: TreeMemory;
  workspace: TreeMemory;
  chapter: TreeMemory;
}

/** The test build under a driver of its own: at rest, with the workspace open, with the long chapter shown. */
async function testBuildMemory(build: Build, pair: number): Promise<TestBuildMemory> {
  const path = join(folder, `${build.label.replace(' ', '-')}-${pair}.quor`);
  copyFileSync(workspace, path);
  const window = await openOwnWindow(build);
  const { app, pid } = window;
  try {
    await app.$('button=Open Existing').waitForClickable({ timeout: 30_000 });
    await settle();
    const rest = treeMemory(pid);
    await answerNextDialog(app, path);
    await clickButton(app, 'Open Existing');
    await until(async () => (await textOf(app, '[data-testid="word-count"]')) === '0 words', 'the workspace', 60_000);
    await settle();
    const opened = treeMemory(pid);
    await clickSidebarEntry(app, 'Chapter 2');
    await until(async () => (await textOf(app, '[data-testid="word-count"]')) === `${LONG_WORDS} words`, 'the long chapter', 60_000);
    await wholeChapterLaidOut(app);
    await settle();
    return { rest, workspace: opened, chapter: treeMemory(pid) };
  } finally {
    await window.close();
  }
}

const mib = (value: number) => value.toFixed(0);

/** "157 MiB (116-158)": median with min and max. */
function spread(values: number[]): string {
  return `${mib(median(values))} MiB (${mib(Math.min(...values))}-${mib(Math.max(...values))})`;
}

const builds = benchBuilds();

it('prints the memory of the whole process tree at rest, with a workspace and with a long chapter', async () => {
  const shipped: ByBuild<TreeMemory[]> = {};
  const bare: ByBuild<TreeMemory[]> = {};
  const tested: ByBuild<TestBuildMemory[]> = {};
  for (let pair = 0; pair < PAIRS; pair += 1) {
    for (const build of builds) {
      (bare[build.label] ??= []).push(await restingMemory(benchBinaryOf(build, 'bare-webview'), ['answered_ns']));
      (shipped[build.label] ??= []).push(await restingMemory(benchBinaryOf(build, 'quor-startup-probe'), ['answered_ns', 'shown_ns']));
      (tested[build.label] ??= []).push(await testBuildMemory(build, pair));
    }
  }
  for (const { label } of builds) {
    const host = shipped[label]!;
    const floor = bare[label]!;
    const pss = (values: TreeMemory[]) => values.map((value) => value.pss);
    const ratios = host.map((value, i) => value.pss / floor[i].pss);
    report(`${label}, at rest after the welcome dialog (PSS of the whole tree, ${PAIRS} pairs):`);
    report(
      `  host ${spread(pss(host))} (goal at most ${GOAL_REST_MIB}), bare web view ${spread(pss(floor))}; ` +
        `ratio of the medians ${(median(pss(host)) / median(pss(floor))).toFixed(2)}, of each pair ${median(ratios).toFixed(2)} ` +
        `(${Math.min(...ratios).toFixed(2)}-${Math.max(...ratios).toFixed(2)}) (goal at most ${GOAL_REST_RATIO})`
    );
    report(
      '  by process, host against bare web view (median MiB): ' +
        (['window', 'web', 'network'] as const)
          .map((kind) => `${kind} ${mib(median(host.map((m) => m.byKind[kind])))} against ${mib(median(floor.map((m) => m.byKind[kind])))}`)
          .join(', ') +
        `; private to the tree ${spread(host.map((m) => m.private))} against ${spread(floor.map((m) => m.private))}`
    );
    const states = tested[label]!;
    const over = (state: 'workspace' | 'chapter', base: 'rest' | 'workspace') =>
      states.map((each) => each[state].pss - each[base].pss);
    report(`${label}, test build under the driver: at rest ${spread(states.map((each) => each.rest.pss))}`);
    report(`  with a workspace open ${spread(states.map((each) => each.workspace.pss))}, over rest ${spread(over('workspace', 'rest'))}`);
    // What the chapter itself costs is measured against the same workspace open with an empty chapter shown.
    report(
      `  with the ${LONG_WORDS.toLocaleString('en')}-word chapter shown ${spread(states.map((each) => each.chapter.pss))}, ` +
        `over the workspace open ${spread(over('chapter', 'workspace'))} (goal at most +${GOAL_CHAPTER_MIB}), ` +
        `over rest ${spread(over('chapter', 'rest'))}`
    );
  }
  if (shipped.before && shipped['this build']) {
    const at = (values: ByBuild<TreeMemory[]>, label: Build['label']) => median(values[label]!.map((value) => value.pss));
    const chapter = (label: Build['label']) => median(tested[label]!.map((each) => each.chapter.pss));
    report(
      `this build against before: at rest ${(at(shipped, 'this build') / at(shipped, 'before')).toFixed(2)}x, ` +
        `bare web view ${(at(bare, 'this build') / at(bare, 'before')).toFixed(2)}x, ` +
        `with the long chapter ${(chapter('this build') / chapter('before')).toFixed(2)}x`
    );
  }
}, PAIRS * builds.length * (5 * SETTLE_S + 120) * 1000);
