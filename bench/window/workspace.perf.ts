/**
 * The workspace page in the real window next to what the data layer needs for the same work
 * through the host (out/quor-bridge): opening a workspace of 20 series x 10 books x 100 chapters
 * until its first chapter shows, switching between two 10,000-word chapters, and adding and
 * deleting a chapter in a book of 1,000.
 */
import { copyFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, it } from 'vitest';
import { type App, launchApp } from '../../tests/e2e/support/app';
import { startBridge } from '../../tests/ui/support/bridge';
import {
  answerNextDialog,
  clickMenuItem,
  openContextMenu,
  sidebarEntry,
  textOf,
  until
} from '../../tests/e2e/support/workspace';
import { loadChapter, saveChapterContent } from '../../ui/data/chapters';
import { addChapter, deleteChapter } from '../../ui/data/tree';
import { workspaceApi } from '../../ui/data/workspace';
import { chapterOfWords, median, ms, percentile, writeWorkspace } from './fixtures';

const OPENS = 5;
const SWITCHES = 100;
const EDITS = 10;

let folder = '';
let large = '';
let longBook = '';
let app: App;

function report(line: string): void {
  process.stdout.write(`[bench workspace] ${line}\n`);
}

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), 'quor-bench-workspace-'));
  large = join(folder, 'large.quor');
  longBook = join(folder, 'long-book.quor');
  await writeWorkspace(large, {
    series: 20,
    books: 10,
    chapters: 100,
    firstChapters: [chapterOfWords(10_000), chapterOfWords(10_000, 1)]
  });
  await writeWorkspace(longBook, { series: 1, books: 1, chapters: 1_000 });
  app = await launchApp();
});

afterAll(async () => {
  await app?.deleteSession();
  rmSync(folder, { recursive: true, force: true });
});

/** Runs `start` in the page and answers the ms until `shown` holds, checked every frame. */
async function timedInPage(start: string, shown: string): Promise<number> {
  return app.executeAsync(
    (start: string, shown: string, done: (ms: number) => void) => {
      const began = performance.now();
      new Function(start)();
      const check = () => (new Function(`return (${shown})`)() ? done(performance.now() - began) : requestAnimationFrame(check));
      requestAnimationFrame(check);
    },
    start,
    shown
  );
}

const WORD_COUNT = `document.querySelector('[data-testid="word-count"]')?.textContent`;
const FIRST_BLOCK = `document.querySelector('[contenteditable="true"]')?.firstElementChild?.textContent ?? ''`;
const clickButtonNamed = (name: string) =>
  `[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === ${JSON.stringify(name)}).click()`;
const clickMenuItemNamed = (name: string) =>
  `[...document.querySelectorAll('[role="menuitem"]')].find((b) => b.textContent.trim() === ${JSON.stringify(name)}).click()`;

/** The data layer's own time for `work`, through the host, median of `runs`. */
async function dataLayerTime(runs: number, work: () => Promise<unknown>): Promise<number[]> {
  const times: number[] = [];
  for (let i = 0; i < runs; i += 1) {
    const start = performance.now();
    await work();
    times.push(performance.now() - start);
  }
  return times;
}

it('opens a workspace of 20,000 chapters until its first chapter shows', async () => {
  const page: number[] = [];
  await answerNextDialog(app, large);
  page.push(await timedInPage(clickButtonNamed('Open Existing'), `${WORD_COUNT} === '10000 words'`));
  for (let i = 1; i < OPENS; i += 1) {
    await answerNextDialog(app, large);
    await (await app.$('[data-testid="workspace-name"]')).click();
    await (await app.$('//*[@role="menuitem" and normalize-space(.)="Open Workspace"]')).waitForClickable();
    // The page shows the chapter again only after a reload, so the word count is emptied first.
    await app.execute(() => {
      const count = document.querySelector('[data-testid="word-count"]');
      if (count) count.textContent = '';
    });
    page.push(await timedInPage(clickMenuItemNamed('Open Workspace'), `${WORD_COUNT} === '10000 words'`));
  }
  const bridge = await startBridge();
  const data = await dataLayerTime(OPENS, async () => {
    await workspaceApi.openWorkspace(large);
    await loadChapter('series-1', 'book-1', 'chapter-1');
  });
  await bridge.stop();
  report(`open to first chapter shown: page median ${ms(median(page))}; data layer (open + tree + chapter) median ${ms(median(data))}; ratio ${(median(page) / median(data)).toFixed(2)}`);
});

it('switches between two 10,000-word chapters', async () => {
  await until(async () => (await textOf(app, '[data-testid="word-count"]')) === '10000 words', 'the first chapter');
  const firstWords = (seed: number) => chapterOfWords(10_000, seed).root.children[0].children[0];
  const startsOf = [firstWords(0), firstWords(1)].map((run) => (run as { text: string }).text.slice(0, 40));
  const times: number[] = [];
  for (let i = 0; i < SWITCHES; i += 1) {
    const target = i % 2 === 0 ? 1 : 0;
    const click = `[...document.querySelectorAll('[data-slot="sidebar-menu-button"]')].find((b) => b.textContent.trim() === 'Chapter ${target + 1}').click()`;
    times.push(await timedInPage(click, `${FIRST_BLOCK}.startsWith(${JSON.stringify(startsOf[target])})`));
  }
  const bridge = await startBridge();
  await workspaceApi.openWorkspace(large);
  const content = chapterOfWords(10_000);
  const data = await dataLayerTime(SWITCHES, async () => {
    await saveChapterContent('series-1', 'book-1', 'chapter-1', content);
    await loadChapter('series-1', 'book-1', 'chapter-2');
  });
  await bridge.stop();
  report(`chapter switch to text shown: page median ${ms(median(times))}, p99 ${ms(percentile(times, 99))} over ${SWITCHES}`);
  report(`data layer (save the one left + load the next): median ${ms(median(data))}, p99 ${ms(percentile(data, 99))}`);
  report(`ratio page / data layer: median ${(median(times) / median(data)).toFixed(2)}, p99 ${(percentile(times, 99) / percentile(data, 99)).toFixed(2)}`);
});

it('adds and deletes a chapter in a book of 1,000 chapters', async () => {
  const chapterCount = `document.querySelectorAll('[data-slot="sidebar-menu-button"]').length`;
  await answerNextDialog(app, longBook);
  await (await app.$('[data-testid="workspace-name"]')).click();
  await clickMenuItem(app, 'Open Workspace');
  // Series 1, Book 1, 1,000 chapters and the three add entries.
  await until(async () => (await app.execute((c: string) => new Function(`return ${c}`)(), chapterCount)) === 1_005, 'the long book');
  const adds: number[] = [];
  const deletes: number[] = [];
  for (let i = 0; i < EDITS; i += 1) {
    adds.push(await timedInPage(clickButtonNamed('+ Add Chapter'), `${chapterCount} === 1006`));
    await openContextMenu(app, await sidebarEntry(app, `Chapter 1001`));
    await clickMenuItem(app, 'Delete');
    await (await app.$('button=Delete')).waitForClickable();
    deletes.push(await timedInPage(clickButtonNamed('Delete'), `${chapterCount} === 1005`));
  }
  const copy = join(folder, 'long-book-copy.quor');
  copyFileSync(longBook, copy);
  const bridge = await startBridge();
  await workspaceApi.openWorkspace(copy);
  const dataAdds: number[] = [];
  const dataDeletes: number[] = [];
  for (let i = 0; i < EDITS; i += 1) {
    dataAdds.push(...(await dataLayerTime(1, () => addChapter('series-1', 'book-1', 'Chapter 1001'))));
    dataDeletes.push(...(await dataLayerTime(1, () => deleteChapter('series-1', 'book-1', `chapter-1001`))));
  }
  await bridge.stop();
  report(`add: page median ${ms(median(adds))}; data layer median ${ms(median(dataAdds))}; ratio ${(median(adds) / median(dataAdds)).toFixed(2)}`);
  report(`delete: page median ${ms(median(deletes))}; data layer median ${ms(median(dataDeletes))}; ratio ${(median(deletes) / median(dataDeletes)).toFixed(2)}`);
});
