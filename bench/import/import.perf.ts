/**
 * EPUB import through the real host (out/quor-bridge), chapter documents parsed with happy-dom:
 *  - a book of 100 chapters and 300,000 words against pandoc reading the same EPUB to Markdown;
 *  - 1,000 and 10,000 short chapters, with the time per chapter of both, to show the growth.
 * Prints figures and ratios; asserts nothing about time. The same imports in the real window,
 * through its menu, are bench/window/import.perf.ts.
 */
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Window } from 'happy-dom';
import { afterAll, beforeAll, it } from 'vitest';
import { startBridge, type Bridge } from '../../tests/ui/support/bridge';
import { importEpubInto } from '../../ui/export/import-epub';
import { AUTOMATION_ANSWER_DIALOG } from '../../ui/host/commands';
import { invoke } from '../../ui/host/core';
import { save } from '../../ui/host/dialog';
import { benchEpub } from './book';

const RUNS = 3;

let folder = '';
let bridge: Bridge | undefined;
const domWindow = new Window();
(globalThis as { DOMParser?: unknown }).DOMParser = domWindow.DOMParser;

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), 'quor-import-bench-'));
  bridge = await startBridge({ logDir: join(folder, 'logs') });
});
afterAll(async () => {
  await bridge?.stop();
  await domWindow.happyDOM.close();
  rmSync(folder, { recursive: true, force: true });
});

let imports = 0;
/** Milliseconds of one import into a new file, named in the save dialog as the user would. */
async function importOnce(bytes: Uint8Array): Promise<number> {
  const target = join(folder, `import-${(imports += 1)}.quor`);
  await invoke(AUTOMATION_ANSWER_DIALOG, { answer: target });
  await save();
  const start = performance.now();
  await importEpubInto(bytes, target);
  return performance.now() - start;
}

async function median(runs: number, work: () => Promise<number>): Promise<number> {
  const times: number[] = [];
  for (let i = 0; i < runs; i += 1) times.push(await work());
  return times.sort((x, y) => x - y)[Math.floor(runs / 2)];
}

const hasPandoc = spawnSync('pandoc', ['--version']).status === 0;

it('imports a book of 100 chapters and 300,000 words, against pandoc reading it', async () => {
  const bytes = await benchEpub(100, 3000);
  const epubPath = join(folder, 'book.epub');
  writeFileSync(epubPath, bytes);
  const ours = await median(RUNS, () => importOnce(bytes));
  console.log(`\nEPUB import, 100 chapters, 300,000 words (median of ${RUNS}): ${ours.toFixed(0)} ms`);
  if (!hasPandoc) {
    console.log('pandoc is not installed: the ratio is left out (tools/setup.sh installs it)');
    return;
  }
  const theirs = await median(RUNS, async () => {
    const start = performance.now();
    const read = spawnSync('pandoc', [epubPath, '-t', 'markdown', '-o', join(folder, 'book.md')], { encoding: 'utf8' });
    if (read.status !== 0) throw new Error(`pandoc: ${read.stderr}`);
    return performance.now() - start;
  });
  console.log(`pandoc EPUB to Markdown: ${theirs.toFixed(0)} ms   ratio ours / pandoc ${(ours / theirs).toFixed(3)}`);
});

it('imports 1,000 and 10,000 chapters, with the time per chapter of each', async () => {
  const sizes = [1_000, 10_000];
  const perChapter: number[] = [];
  console.log('');
  for (const chapters of sizes) {
    const bytes = await benchEpub(chapters, 200);
    const ms = await importOnce(bytes);
    perChapter.push(ms / chapters);
    console.log(`EPUB import, ${chapters} chapters of 200 words: ${ms.toFixed(0)} ms (${(ms / chapters).toFixed(3)} ms per chapter)`);
  }
  console.log(`time per chapter, 10,000 / 1,000: ${(perChapter[1] / perChapter[0]).toFixed(2)} (1 is linear growth)`);
});
