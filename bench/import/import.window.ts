/**
 * EPUB import in the real window, as a user starts it: the workspace menu's "Import EPUB",
 * with the two file dialogs answered by the test build, timed from the click until the window
 * shows the imported workspace.
 *  - a book of 100 chapters and 300,000 words against pandoc reading the same EPUB to Markdown;
 *  - 1,000 and 10,000 short chapters, with the time per chapter of both, to show the growth.
 * Prints figures and ratios; asserts nothing about time.
 */
import { spawnSync } from 'node:child_process';
import { rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, it } from 'vitest';
import { type App, launchApp } from '../../tests/e2e/support/app';
import { answerNextDialog, newWorkspaceFromWelcome, scratchFolder, until } from '../../tests/e2e/support/workspace';
import { benchEpub } from './book';

const RUNS = 3;

let app: App;
let folder = '';

beforeAll(async () => {
  folder = scratchFolder('import-bench');
  app = await launchApp();
  await newWorkspaceFromWelcome(app, join(folder, 'start.quor'));
});
afterAll(async () => {
  await app?.deleteSession();
  rmSync(folder, { recursive: true, force: true });
});

const shownName = () => app.execute(() => document.querySelector('[data-testid="workspace-name"]')?.textContent ?? '');

let imports = 0;
let books = 0;
/** Milliseconds from the click on "Import EPUB" until the window shows the book `title` as its workspace. */
async function importThroughMenu(epub: string, title: string): Promise<number> {
  await answerNextDialog(app, epub);
  await answerNextDialog(app, join(folder, `import-${(imports += 1)}.quor`));
  const trigger = await app.$('[data-testid="workspace-name"]');
  await trigger.waitForClickable({ timeout: 5_000 });
  await trigger.click();
  const item = await app.$('//*[@role="menuitem" and normalize-space(.)="Import EPUB"]');
  await item.waitForClickable({ timeout: 5_000 });
  const start = performance.now();
  await item.click();
  await until(async () => (await shownName()) === title, `the imported workspace "${title}"`, 600_000);
  return performance.now() - start;
}

/** Writes a book whose title no earlier import had, so that its arrival shows in the window. */
async function writeBook(chapters: number, chapterWords: number): Promise<{ path: string; title: string }> {
  const title = `Bench Book ${(books += 1)}`;
  const path = join(folder, `${title}.epub`);
  writeFileSync(path, await benchEpub(chapters, chapterWords, title));
  return { path, title };
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

it('imports a book of 100 chapters and 300,000 words in the window, against pandoc reading it', async () => {
  const times: number[] = [];
  let last = '';
  for (let i = 0; i < RUNS; i += 1) {
    const book = await writeBook(100, 3000);
    times.push(await importThroughMenu(book.path, book.title));
    last = book.path;
  }
  const ours = median(times);
  console.log(`\nEPUB import in the window, 100 chapters, 300,000 words (median of ${RUNS}): ${ours.toFixed(0)} ms`);
  const pandoc: number[] = [];
  for (let i = 0; i < RUNS; i += 1) {
    const start = performance.now();
    const read = spawnSync('pandoc', [last, '-t', 'markdown', '-o', join(folder, 'book.md')], { encoding: 'utf8' });
    if (read.status !== 0) {
      console.log(`pandoc could not read the book, the ratio is left out: ${read.error ?? read.stderr}`);
      return;
    }
    pandoc.push(performance.now() - start);
  }
  console.log(`pandoc EPUB to Markdown: ${median(pandoc).toFixed(0)} ms   ratio ours / pandoc ${(ours / median(pandoc)).toFixed(3)}`);
});

it('imports 1,000 and 10,000 chapters in the window, with the time per chapter of each', async () => {
  const perChapter: number[] = [];
  console.log('');
  for (const chapters of [1_000, 10_000]) {
    const book = await writeBook(chapters, 200);
    const ms = await importThroughMenu(book.path, book.title);
    perChapter.push(ms / chapters);
    console.log(`EPUB import in the window, ${chapters} chapters of 200 words: ${ms.toFixed(0)} ms (${(ms / chapters).toFixed(3)} ms per chapter)`);
  }
  console.log(`time per chapter, 10,000 / 1,000: ${(perChapter[1] / perChapter[0]).toFixed(2)} (1 is linear growth)`);
});
