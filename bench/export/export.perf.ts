/**
 * Export of a long book as the user waits for it, in node (against out/quor-bridge) and in the
 * real window (the test build under WebKitWebDriver, through the real channel), against pandoc
 * doing the same work on the same text. Each round runs pandoc, node and the window in turn, so
 * load on the machine falls on all three alike. Prints times, ratios (ours / pandoc) and the
 * window's memory; asserts nothing about time. The EPUB import has benchmarks of its own, in
 * bench/import and bench/window.
 */
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, it } from 'vitest';
import { startBridge, type Bridge } from '../../tests/ui/support/bridge';
import { LONG_BOOK_CHAPTERS, LONG_BOOK_WORDS } from '../../tests/ui/export/support/long-book';
import * as scenarios from '../scenarios/export';
import { measureRounds, reporter, type RoundsStep, type WindowRun } from '../support/report';
import { openBenchWindow, windowUnavailable, type BenchWindow } from '../support/window';

const ROUNDS = 5;
const report = reporter('export');

function pandoc(args: string[]): number {
  const start = performance.now();
  const result = spawnSync('pandoc', args, { encoding: 'utf8' });
  if (result.status !== 0) throw new Error(`pandoc ${args.join(' ')}: ${result.stderr}`);
  return performance.now() - start;
}

const hasPandoc = spawnSync('pandoc', ['--version']).status === 0;
const noWindow = windowUnavailable();
let folder = '';
let bridge: Bridge | undefined;
let benchWindow: BenchWindow | undefined;

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), 'quor-export-bench-'));
  bridge = await startBridge({ logDir: join(folder, 'logs') });
  await scenarios.openLongBookWorkspace(join(folder, 'node-book.quor'));
  if (noWindow === null) {
    benchWindow = await openBenchWindow();
    // Written by the scenario in the page, then opened as the user opens a workspace.
    await benchWindow.call('openLongBookWorkspace', join(folder, 'window-book.quor'));
    await benchWindow.openFromWelcome(join(folder, 'window-book.quor'), 'Bench');
  }
}, 600_000);

afterAll(async () => {
  await benchWindow?.close();
  await bridge?.stop();
  rmSync(folder, { recursive: true, force: true });
});

it('exports a book of 100 chapters and 300,000 words', async () => {
  const markdown = join(folder, 'book.md');
  writeFileSync(markdown, scenarios.longBookMarkdown());
  report(`${LONG_BOOK_CHAPTERS} chapters, ${LONG_BOOK_WORDS.toLocaleString('en')} words; median (range) of ${ROUNDS} rounds of pandoc, node and window in turn`);
  if (!hasPandoc) report('pandoc is not installed: ratios are left out (tools/setup.sh installs it)');
  report(noWindow === null ? 'window: the test build under WebKitWebDriver, the real command channel' : `window: left out, ${noWindow}`);

  const target = (side: string, kind: string) => join(folder, `${side}-${kind}`);
  const pandocStep = (args: string[]) => (hasPandoc ? { name: 'pandoc', run: () => pandoc(args) } : undefined);
  const inWindow = (runs: Record<string, WindowRun>) => (benchWindow ? { bench: benchWindow, runs } : undefined);
  const measure = (step: Omit<RoundsStep, 'rounds'>) => measureRounds(report, { ...step, rounds: ROUNDS });
  const now = () => performance.timeOrigin + performance.now();
  // As the user does it: the workspace menu and the save dialog, from the press on the item until
  // the file is there. Under Xvfb the menu's closing animation is drawn in software on the same
  // CPUs, so the same call is also timed in the page alone.
  const menuExport = (item: string, extension: string): WindowRun => async (w, memory, round) => {
    const file = `${target('window', `menu-${round}`)}${extension}`;
    return [await memory.around(w, () => w.fromWorkspaceMenu(item, [file], () => (existsSync(file) ? now() : null)))];
  };
  const IN_MENU = 'through the workspace menu';
  const IN_PAGE = 'the same call in the page';

  await measure({
    label: 'the book read through the host, as both exports begin: one query, then each chapter parsed',
    node: () => scenarios.readLongBook(1),
    window: inWindow({ 'in the page': (w, memory) => memory.measure(w, 'readLongBook', 1) })
  });
  for (const format of ['DOCX', 'EPUB'] as const) {
    const extension = `.${format.toLowerCase()}`;
    const exportBook = format === 'DOCX' ? 'exportDocx' : 'exportEpub';
    const buildInMemory = format === 'DOCX' ? 'buildDocxInMemory' : 'buildEpubInMemory';
    await measure({
      label: `${format} export: read the book, build, save dialog, write the file`,
      reference: pandocStep([markdown, '-o', join(folder, `pandoc${extension}`)]),
      node: () => scenarios[exportBook](target('node', 'export'), 1),
      window: inWindow({
        [IN_MENU]: menuExport(`Export Book as ${format}`, extension),
        [IN_PAGE]: (w, memory) => memory.measure(w, exportBook, target('window', 'export'), 1)
      })
    });
    await measure({
      label: `${format} built in memory from the loaded book`,
      node: () => scenarios[buildInMemory](1),
      window: inWindow({ 'in the page': (w, memory) => memory.measure(w, buildInMemory, 1) })
    });
  }
});
