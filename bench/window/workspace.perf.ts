/**
 * The workspace page in the real window next to what the data layer needs for the same work
 * through the host (out/quor-bridge): opening a workspace of 20 series x 10 books x 100 chapters
 * until its first chapter shows, switching between two 10,000-word chapters, adding and
 * deleting a chapter in a book of 1,000, and deleting the second of 1,000 series, books or
 * chapters beside the same delete in a list of 10 (the floor).
 */
import { copyFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, it } from 'vitest';
import { type App, keepScreenshot, launchApp } from '../../tests/e2e/support/app';
import { startBridge } from '../../tests/ui/support/bridge';
import {
  answerNextDialog,
  clickButton,
  clickMenuItem,
  openContextMenu,
  settled,
  sidebarEntry,
  textOf,
  until,
  workspaceMenu
} from '../../tests/e2e/support/workspace';
import {
  addAndDeleteChapter,
  chapterOfWords,
  deleteSecond,
  leaveChapter,
  openWithFirstChapter,
  type Level
} from '../scenarios/workspace';
import { openBenchWindow, timedInPage } from '../support/window';
import { median, ms, percentile, writeWorkspace } from './fixtures';

const OPENS = 5;
const SWITCHES = 100;
const EDITS = 10;
const DELETES = 7;
const DELETE_GOAL_MS = 100;
const DELETE_GOAL_RATIO = 2;
const LONG_LIST = 1_000;
const SHORT_LIST = 10;

/** Each level's group in the sidebar and the shape of a workspace whose first list there holds `n`. */
const LEVELS: { level: Level; group: string; add: string; shape: (n: number) => { series: number; books: number; chapters: number } }[] = [
  { level: 'series', group: 'Series', add: '+ Add Series', shape: (n) => ({ series: n, books: 1, chapters: 1 }) },
  { level: 'book', group: 'Books', add: '+ Add Book', shape: (n) => ({ series: 1, books: n, chapters: 1 }) },
  { level: 'chapter', group: 'Chapters', add: '+ Add Chapter', shape: (n) => ({ series: 1, books: 1, chapters: n }) }
];

let folder = '';
let large = '';
let largeOther = '';
let largeForDataLayer = '';
let longBook = '';
const listFiles = new Map<string, string>();
let app: App;

function report(line: string): void {
  process.stdout.write(`[bench workspace] ${line}\n`);
}

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), 'quor-bench-workspace-'));
  large = join(folder, 'large.quor');
  largeOther = join(folder, 'large-other.quor');
  largeForDataLayer = join(folder, 'large-data-layer.quor');
  longBook = join(folder, 'long-book.quor');
  // Two such files, whose first chapters begin differently, so each open has a text of its own to show.
  for (const [path, first, second] of [[large, 0, 1], [largeOther, 1, 0]] as const) {
    await writeWorkspace(path, {
      series: 20,
      books: 10,
      chapters: 100,
      firstChapters: [chapterOfWords(10_000, first), chapterOfWords(10_000, second)]
    });
  }
  // The data layer's own runs take a copy: the window holds the file it has open against other
  // instances, and the bridge and the bench window are others.
  copyFileSync(large, largeForDataLayer);
  await writeWorkspace(longBook, { series: 1, books: 1, chapters: 1_000 });
  for (const { level, shape } of LEVELS) {
    for (const n of [LONG_LIST, SHORT_LIST]) {
      const path = join(folder, `${level}-${n}.quor`);
      await writeWorkspace(path, shape(n));
      listFiles.set(`${level}-${n}`, path);
    }
  }
  app = await launchApp();
});

afterEach(async (context) => {
  if (context.task.result?.state === 'fail') await keepScreenshot(app, `bench-failed-${context.task.name.slice(0, 30)}`);
});

afterAll(async () => {
  await app?.deleteSession();
  rmSync(folder, { recursive: true, force: true });
});

const WORD_COUNT = `document.querySelector('[data-testid="word-count"]')?.textContent`;
const FIRST_BLOCK = `document.querySelector('[contenteditable="true"]')?.firstElementChild?.textContent ?? ''`;
const clickButtonNamed = (name: string) =>
  `[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === ${JSON.stringify(name)}).click()`;
const clickMenuItemNamed = (name: string) =>
  `[...document.querySelectorAll('[role="menuitem"]')].find((b) => b.textContent.trim() === ${JSON.stringify(name)}).click()`;

/** The data layer's own times for the same steps: in node through out/quor-bridge, and in the window's page. */
async function dataLayerTimes<T>(scenario: string, run: () => Promise<T>, ...args: unknown[]): Promise<{ node: T; window: T }> {
  const bridge = await startBridge();
  let node: T;
  try {
    node = await run();
  } finally {
    await bridge.stop();
  }
  const bench = await openBenchWindow();
  try {
    return { node, window: await bench.call<T>(scenario, ...args) };
  } finally {
    await bench.close();
  }
}

const ratio = (page: number, data: number) => (page / data).toFixed(2);

it('opens a workspace of 20,000 chapters until its first chapter shows', async () => {
  const startOf = (seed: number) => (chapterOfWords(10_000, seed).root.children[0].children[0] as { text: string }).text.slice(0, 40);
  const shows = (seed: number) => `${FIRST_BLOCK}.startsWith(${JSON.stringify(startOf(seed))})`;
  const page: number[] = [];
  await answerNextDialog(app, large);
  // The welcome dialog may still be on its way when the window has just opened.
  await (await app.$('button=Open Existing')).waitForClickable({ timeout: 30_000 });
  page.push(await timedInPage(app, clickButtonNamed('Open Existing'), shows(0)));
  for (let i = 1; i < OPENS; i += 1) {
    const [path, seed] = i % 2 === 1 ? [largeOther, 1] : [large, 0];
    await answerNextDialog(app, path);
    await (await app.$('[data-testid="workspace-name"]')).click();
    await (await app.$('//*[@role="menuitem" and normalize-space(.)="Open Workspace"]')).waitForClickable();
    page.push(await timedInPage(app, clickMenuItemNamed('Open Workspace'), shows(seed)));
  }
  const data = await dataLayerTimes('openWithFirstChapter', () => openWithFirstChapter(largeForDataLayer, OPENS), largeForDataLayer, OPENS);
  report(`open to first chapter shown: page median ${ms(median(page))}`);
  report(`data layer (open + tree + first chapter): node median ${ms(median(data.node))}, window median ${ms(median(data.window))}`);
  report(`ratio page / data layer in the window: ${ratio(median(page), median(data.window))}`);
});

it('switches between two 10,000-word chapters', async () => {
  await until(async () => (await textOf(app, '[data-testid="word-count"]')) === '10000 words', 'the first chapter');
  await app.keys(['Escape']);
  const firstWords = (seed: number) => chapterOfWords(10_000, seed).root.children[0].children[0];
  const startsOf = [firstWords(0), firstWords(1)].map((run) => (run as { text: string }).text.slice(0, 40));
  const times: number[] = [];
  for (let i = 0; i < SWITCHES; i += 1) {
    const target = i % 2 === 0 ? 1 : 0;
    const click = `[...document.querySelectorAll('[data-slot="sidebar-menu-button"]')].find((b) => b.textContent.trim() === 'Chapter ${target + 1}').click()`;
    times.push(await timedInPage(app, click, `${FIRST_BLOCK}.startsWith(${JSON.stringify(startsOf[target])})`));
  }
  const data = await dataLayerTimes('leaveChapter', () => leaveChapter(largeForDataLayer, SWITCHES), largeForDataLayer, SWITCHES);
  report(`chapter switch to text shown: page median ${ms(median(times))}, p99 ${ms(percentile(times, 99))} over ${SWITCHES}`);
  report(
    `data layer (save the one left + load the next): node median ${ms(median(data.node))}, p99 ${ms(percentile(data.node, 99))}; window median ${ms(median(data.window))}, p99 ${ms(percentile(data.window, 99))}`
  );
  report(
    `ratio page / data layer in the window: median ${ratio(median(times), median(data.window))}, p99 ${ratio(percentile(times, 99), percentile(data.window, 99))}`
  );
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
    adds.push(await timedInPage(app, clickButtonNamed('+ Add Chapter'), `${chapterCount} === 1006`));
    await openContextMenu(app, await sidebarEntry(app, `Chapter 1001`));
    await clickMenuItem(app, 'Delete');
    await (await app.$('button=Delete')).waitForClickable();
    // The clock starts at a confirmation at rest, not during its opening animation.
    await settled(app);
    deletes.push(await timedInPage(app, clickButtonNamed('Delete'), `${chapterCount} === 1005`));
  }
  const copy = join(folder, 'long-book-copy.quor');
  copyFileSync(longBook, copy);
  // The window's page still has the long book open; the benchmark window opens the copy.
  const data = await dataLayerTimes('addAndDeleteChapter', () => addAndDeleteChapter(copy, EDITS), copy, EDITS);
  report(`add: page median ${ms(median(adds))}; data layer node median ${ms(median(data.node.adds))}, window median ${ms(median(data.window.adds))}; ratio page / window ${ratio(median(adds), median(data.window.adds))}`);
  report(`delete: page median ${ms(median(deletes))}; data layer node median ${ms(median(data.node.deletes))}, window median ${ms(median(data.window.deletes))}; ratio page / window ${ratio(median(deletes), median(data.window.deletes))}`);
});

it(`deletes the second of ${LONG_LIST.toLocaleString('en')} series, books and chapters, beside the same in lists of ${SHORT_LIST}`, async () => {
  // The items each group lists, as "series/books/chapters"; a file shows its long or short list
  // in one group and one item in each of the two others.
  const listed = `['Series', 'Books', 'Chapters'].map((label) => [...document.querySelectorAll('[data-sidebar="group-label"]')]
    .find((element) => element.textContent.trim() === label)?.closest('[data-slot="sidebar-group"]')
    .querySelectorAll('[data-tree-item]').length ?? 0).join('/')`;
  const shape = (level: Level, n: number) => (level === 'series' ? `${n}/1/1` : level === 'book' ? `1/${n}/1` : `1/1/${n}`);
  const shows = (level: Level, n: number) => async () => (await app.execute((c: string) => new Function(`return ${c}`)() as string, listed)) === shape(level, n);
  const items = (group: string) =>
    `//*[@data-slot="sidebar-group"][.//*[@data-sidebar="group-label" and normalize-space(.)="${group}"]]//*[@data-tree-item]//*[@data-slot="sidebar-menu-button"]`;
  for (const { level, group, add } of LEVELS) {
    const page: Record<number, number[]> = { [LONG_LIST]: [], [SHORT_LIST]: [] };
    for (let round = 0; round < DELETES; round += 1) {
      // Long and short in turn, so that load on the machine falls on both alike.
      for (const n of [LONG_LIST, SHORT_LIST]) {
        await answerNextDialog(app, listFiles.get(`${level}-${n}`)!);
        // From the welcome dialog when this runs alone.
        if (await app.$('[data-testid="workspace-name"]').isExisting()) await workspaceMenu(app, 'Open Workspace');
        else await clickButton(app, 'Open Existing');
        await until(shows(level, n), `the list of ${n}`, 60_000);
        const second = (await app.$$(items(group)))[1];
        // The sidebar may still be scrolled down a long list of the file before.
        await second.scrollIntoView({ block: 'center' });
        await settled(app);
        await openContextMenu(app, second);
        await clickMenuItem(app, 'Delete');
        await (await app.$('button=Delete')).waitForClickable();
        await settled(app);
        page[n].push(await timedInPage(app, clickButtonNamed('Delete'), `${listed} === ${JSON.stringify(shape(level, n - 1))}`));
        // The same length again for the next round.
        await clickButton(app, add);
        await until(shows(level, n), 'the item added back');
      }
    }
    const copy = join(folder, `${level}-copy.quor`);
    copyFileSync(listFiles.get(`${level}-${LONG_LIST}`)!, copy);
    const data = await dataLayerTimes('deleteSecond', () => deleteSecond(copy, level, DELETES), copy, level, DELETES);
    const long = median(page[LONG_LIST]);
    const short = median(page[SHORT_LIST]);
    report(
      `delete the 2nd of ${LONG_LIST.toLocaleString('en')} ${group.toLowerCase()}: page median ${ms(long)} (goal <= ${DELETE_GOAL_MS} ms); floor, the 2nd of ${SHORT_LIST}: page median ${ms(short)}; ratio ${ratio(long, short)} (goal at most ${DELETE_GOAL_RATIO})`
    );
    report(`  data layer for the ${LONG_LIST.toLocaleString('en')}: node median ${ms(median(data.node))}, window median ${ms(median(data.window))}`);
  }
});
