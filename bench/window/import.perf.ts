/**
 * EPUB import in the real window, as a user starts it: the workspace menu's "Import EPUB", with
 * the two file dialogs answered by the test build, timed from the click until the window shows
 * the imported workspace.
 *  - a book of 100 chapters and 300,000 words against pandoc reading the same EPUB to Markdown;
 *  - 1,000 and 10,000 short chapters, with the time per chapter of both, to show the growth.
 * The same imports through the host alone are bench/import/import.perf.ts.
 */
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, it } from 'vitest';
import { type App, launchApp } from '../../tests/e2e/support/app';
import { answerNextDialog, newWorkspaceFromWelcome, until, workspaceName } from '../../tests/e2e/support/workspace';
import { benchEpub } from '../import/book';
import { median, ms } from './fixtures';

const RUNS = 3;

let app: App;
let folder = '';

function report(line: string): void {
  process.stdout.write(`[bench import] ${line}\n`);
}

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), 'quor-bench-import-'));
  app = await launchApp();
  await newWorkspaceFromWelcome(app, join(folder, 'start.quor'));
});
afterAll(async () => {
  await app?.deleteSession();
  rmSync(folder, { recursive: true, force: true });
});

let books = 0;
/** An EPUB whose title no earlier import had, so that its arrival shows in the window. */
async function writeBook(chapters: number, chapterWords: number): Promise<{ path: string; title: string }> {
  const title = `Bench Book ${(books += 1)}`;
  const path = join(folder, `book-${books}.epub`);
  writeFileSync(path, await benchEpub(chapters, chapterWords, title));
  return { path, title };
}

/** Milliseconds from the click on "Import EPUB" until the window shows the book as its workspace. */
async function importThroughMenu(book: { path: string; title: string }): Promise<number> {
  await answerNextDialog(app, book.path);
  await answerNextDialog(app, book.path.replace(/\.epub$/u, '.quor'));
  await (await app.$('[data-testid="workspace-name"]')).click();
  const item = await app.$('//*[@role="menuitem" and normalize-space(.)="Import EPUB"]');
  await item.waitForClickable({ timeout: 5_000 });
  // The clock starts at the click itself, not while the driver finds the menu.
  const start = performance.now();
  await item.click();
  await until(async () => (await workspaceName(app)) === book.title, `the imported workspace "${book.title}"`, 600_000);
  return performance.now() - start;
}

it('imports a book of 100 chapters and 300,000 words, against pandoc reading it', async () => {
  const times: number[] = [];
  let last = '';
  for (let i = 0; i < RUNS; i += 1) {
    const book = await writeBook(100, 3000);
    times.push(await importThroughMenu(book));
    last = book.path;
  }
  const ours = median(times);
  report(`100 chapters, 300,000 words: ${ms(ours)} (median of ${RUNS})`);
  const pandoc: number[] = [];
  for (let i = 0; i < RUNS; i += 1) {
    const start = performance.now();
    const read = spawnSync('pandoc', [last, '-t', 'markdown', '-o', join(folder, 'book.md')], { encoding: 'utf8' });
    if (read.status !== 0) {
      report(`pandoc could not read the book, the ratio is left out: ${read.error ?? read.stderr}`);
      return;
    }
    pandoc.push(performance.now() - start);
  }
  report(`pandoc, the same EPUB to Markdown: ${ms(median(pandoc))}; ours / pandoc ${(ours / median(pandoc)).toFixed(3)}`);
});

it('imports 1,000 and 10,000 chapters, with the time per chapter of each', async () => {
  const perChapter: number[] = [];
  for (const chapters of [1_000, 10_000]) {
    const took = await importThroughMenu(await writeBook(chapters, 200));
    perChapter.push(took / chapters);
    report(`${chapters} chapters of 200 words: ${ms(took)} (${(took / chapters).toFixed(3)} ms per chapter)`);
  }
  report(`time per chapter, 10,000 / 1,000: ${(perChapter[1] / perChapter[0]).toFixed(2)} (1 is linear growth)`);
});
