/**
 * Find and replace in the real window, each next to its floor, the same regular expression run
 * over the plain text by a script in the page: find in a 150,000-word chapter (every match of
 * "the" counted and those in view highlighted, from the last key of the term), typing while the
 * bar is open (next to typing in a plain contenteditable element holding the same text), Replace
 * All there (also next to the same change made to a plain contenteditable element's text, to its
 * frame drawn: the web view laying out the whole chapter anew); and the workspace search over
 * 1,000 chapters and 1,000,000 words (the results listed, from the last key) and Replace in All
 * there.
 */
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, it } from 'vitest';
import { type App, launchApp } from '../../tests/e2e/support/app';
import { answerNextDialog, clickButton, clickIntoText, clickSidebarEntry, textOf, until } from '../../tests/e2e/support/workspace';
import { machineLoad } from '../support/report';
import { chapterOfWords, median, ms, percentile, writeWorkspace } from './fixtures';
import { removePlainCopy, showPlainCopy, startLatencyProbe, stopLatencyProbe } from './typing';

const CHAPTER_WORDS = 150_000;
const BOOKS = 10;
const CHAPTERS_PER_BOOK = 100;
const WORDS_PER_CHAPTER = 1_000;
const FINDS = 5;
const KEYS = 300;
const REPLACES = 3;
const SEARCHES = 5;
const FIND_GOAL_MS = 100;
const REPLACE_ALL_GOAL_MS = 1_000;
const SEARCH_GOAL_MS = 300;
const REPLACE_IN_ALL_GOAL_MS = 3_000;

let folder = '';
let app: App;

function report(line: string): void {
  process.stdout.write(`[bench find] ${line}\n`);
}

const ratio = (value: number, floor: number) => (value / floor).toFixed(1);
const spread = (values: number[]) => `median ${ms(median(values))} (${ms(Math.min(...values))}-${ms(Math.max(...values))})`;

/** The plain text of `content`'s blocks, one per line, as the floor's scripts search it. */
function plainText(words: number, seed = 0): string {
  const blocks = (chapterOfWords(words, seed) as unknown as { root: { children: { children: { text: string }[] }[] } }).root.children;
  return blocks.map((block) => block.children.map((run) => run.text).join('')).join('\n');
}

beforeAll(async () => {
  report(`started, ${machineLoad()}`);
  folder = mkdtempSync(join(tmpdir(), 'quor-bench-find-'));
  await writeWorkspace(join(folder, 'chapter.quor'), { series: 1, books: 1, chapters: 2, firstChapters: [chapterOfWords(0), chapterOfWords(CHAPTER_WORDS)] });
  const chapters = BOOKS * CHAPTERS_PER_BOOK;
  await writeWorkspace(join(folder, 'workspace.quor'), {
    series: 1,
    books: BOOKS,
    chapters: CHAPTERS_PER_BOOK,
    firstChapters: Array.from({ length: chapters }, (_, i) => chapterOfWords(WORDS_PER_CHAPTER, i))
  });
  app = await launchApp();
}, 600_000);

afterAll(async () => {
  report(`ended, ${machineLoad()}`);
  await app?.deleteSession();
  rmSync(folder, { recursive: true, force: true });
});

async function openWorkspace(name: string): Promise<void> {
  await answerNextDialog(app, join(folder, name));
  const welcome = await app.execute(() => document.querySelector('[data-testid="workspace-name"]') === null);
  if (welcome) await clickButton(app, 'Open Existing');
  else {
    await (await app.$('[data-testid="workspace-name"]')).click();
    await (await app.$('//*[@role="menuitem" and starts-with(normalize-space(.), "Open Workspace")]')).click();
  }
  await until(async () => (await textOf(app, '[data-testid="word-count"]')).endsWith('words'), 'the workspace', 60_000);
}

/** Puts the plain text `text` into the page for the floor's scripts. */
async function givePlainText(text: string): Promise<void> {
  await app.execute((plain: string) => {
    (window as unknown as { __plain: string }).__plain = plain;
  }, text);
}

/** Runs `source` (a function of the page's plain text) in the page and answers its ms. */
async function floorInPage(source: string): Promise<number> {
  return app.execute((body: string) => {
    const plain = (window as unknown as { __plain: string }).__plain;
    const run = new Function('text', body) as (text: string) => unknown;
    const start = performance.now();
    const result = run(plain);
    const time = performance.now() - start;
    if (result === undefined) throw new Error('the floor did nothing');
    return time;
  }, source);
}

/** Notes from now on the time of every key press, so the last one of a term can be timed from. */
async function watchKeys(): Promise<void> {
  await app.execute(() => {
    const scope = window as unknown as { __lastKey: number; __keyWatch?: (e: KeyboardEvent) => void };
    scope.__lastKey = 0;
    if (scope.__keyWatch) document.removeEventListener('keydown', scope.__keyWatch, true);
    scope.__keyWatch = (event) => (scope.__lastKey = event.timeStamp);
    document.addEventListener('keydown', scope.__keyWatch, true);
  });
}

/** The ms from the last key press to the frame drawn after `shown` (an expression) holds. */
async function sinceLastKey(shown: string, timeout = 60_000): Promise<number> {
  return app.executeAsync(
    (condition: string, limit: number, done: (ms: number) => void) => {
      const scope = window as unknown as { __lastKey: number };
      const holds = new Function(`return (${condition})`) as () => boolean;
      const began = performance.now();
      const drawn = new MessageChannel();
      drawn.port1.onmessage = () => done(performance.now() - scope.__lastKey);
      const check = () => {
        if (holds()) requestAnimationFrame(() => drawn.port2.postMessage(null));
        else if (performance.now() - began > limit) done(-1);
        else requestAnimationFrame(check);
      };
      check();
    },
    shown,
    timeout
  );
}

async function typeKeys(text: string): Promise<void> {
  for (const key of text) await app.keys(key);
}

const statusIs = (text: string) => `document.querySelector('[data-testid="find-status"]')?.textContent === ${JSON.stringify(text)}`;

it('finds every match of "the" in a 150,000-word chapter, next to the expression over the plain text', async () => {
  await openWorkspace('chapter.quor');
  await clickSidebarEntry(app, 'Chapter 2');
  await until(async () => (await textOf(app, '[data-testid="word-count"]')) === `${CHAPTER_WORDS} words`, 'the long chapter', 60_000);
  await clickIntoText(app);
  await givePlainText(plainText(CHAPTER_WORDS));
  const expected = CHAPTER_WORDS / 10;
  const finds: number[] = [];
  const floors: number[] = [];
  for (let i = 0; i < FINDS; i += 1) {
    await app.keys(['Control', 'f']);
    await app.keys(['Control', 'a']);
    await app.keys('Backspace');
    await watchKeys();
    await typeKeys('the');
    // Only the matches in and near the view are painted; the rest are when the view comes to them.
    const time = await sinceLastKey(`${statusIs(`1 of ${expected}`)} && CSS.highlights.get('find-match')?.size > 0`);
    if (time < 0) throw new Error('the matches were not all found');
    finds.push(time);
    floors.push(await floorInPage('return text.match(/the/giu).length'));
    await app.keys('Escape');
  }
  report(`find "the" in ${CHAPTER_WORDS.toLocaleString('en')} words, ${expected} matches counted and those in view highlighted, from the last key: ${spread(finds)} (goal <= ${FIND_GOAL_MS} ms)`);
  report(`  floor, the expression over the plain text in the page: ${spread(floors)}; ratio ${ratio(median(finds), median(floors))}`);
});

async function typeLetters(count: number): Promise<void> {
  const letters = 'bcdfgjkmpq ';
  for (let i = 0; i < count; i += 1) await app.keys(letters[i % letters.length]);
}

it('types at the end of the chapter with the bar open on "the" as fast as a plain contenteditable element', async () => {
  const expected = CHAPTER_WORDS / 10;
  await app.keys(['Control', 'f']);
  await until(async () => (await textOf(app, '[data-testid="find-status"]')) === `1 of ${expected}`, 'the matches');
  await clickIntoText(app);
  await startLatencyProbe(app);
  await typeLetters(KEYS);
  const withBar = await stopLatencyProbe(app);
  await showPlainCopy(app);
  await startLatencyProbe(app);
  await typeLetters(KEYS);
  const floor = await stopLatencyProbe(app);
  await removePlainCopy(app);
  const line = (values: number[]) => `median ${ms(median(values))}, p99 ${ms(percentile(values, 99))} over ${values.length} keys`;
  report(`typing with the bar open on ${expected} matches, key to drawn frame: ${line(withBar)}`);
  report(`  floor, plain contenteditable: ${line(floor)}; ratio median ${ratio(median(withBar), median(floor))}, p99 ${ratio(percentile(withBar, 99), percentile(floor, 99))} (goal: p99 at most 1.5)`);
});

/** The same replacement made to the text of a plain contenteditable copy of the chapter: ms to its frame drawn. */
async function plainCopyReplace(): Promise<number> {
  await showPlainCopy(app);
  const time = await app.executeAsync((done: (ms: number) => void) =>
    // Once the copy has been drawn: only the change is timed.
    requestAnimationFrame(() =>
      setTimeout(() => {
        const start = performance.now();
        for (const p of document.getElementById('plain-floor')!.children) p.firstChild!.nodeValue = p.firstChild!.nodeValue!.replace(/the/giu, 'a');
        const drawn = new MessageChannel();
        drawn.port1.onmessage = () => done(performance.now() - start);
        requestAnimationFrame(() => drawn.port2.postMessage(null));
      })
    )
  );
  await removePlainCopy(app);
  return time;
}

/**
 * Clicks the button `label` (within `scope`) and answers the ms until the frame drawn after
 * `shown` (an expression) holds.
 */
async function clickTimed(label: string, shown: string, scope = 'body'): Promise<number> {
  return app.executeAsync(
    (text: string, condition: string, within: string, done: (ms: number) => void) => {
      const button = [...document.querySelectorAll<HTMLButtonElement>(`${within} button`)].find((b) => b.textContent?.trim() === text)!;
      const holds = new Function(`return (${condition})`) as () => boolean;
      const start = performance.now();
      button.click();
      const drawn = new MessageChannel();
      drawn.port1.onmessage = () => done(performance.now() - start);
      const check = () => (holds() ? requestAnimationFrame(() => drawn.port2.postMessage(null)) : requestAnimationFrame(check));
      check();
    },
    label,
    shown,
    scope
  );
}

it('replaces every "the" of the chapter as one undo step', async () => {
  const expected = CHAPTER_WORDS / 10;
  const replaces: number[] = [];
  const floors: number[] = [];
  const pageFloors: number[] = [];
  await app.keys(['Control', 'h']);
  await until(async () => (await textOf(app, '[data-testid="find-status"]')).endsWith(`of ${expected}`), 'the matches');
  await app.keys('Tab');
  await app.keys(['Control', 'a']);
  await app.keys('a');
  for (let i = 0; i < REPLACES; i += 1) {
    // While the chapter still holds every "the"; the copy took the focus, which goes back to the bar.
    pageFloors.push(await plainCopyReplace());
    await (await app.$('[data-testid="replace-field"]')).click();
    const time = await clickTimed('Replace All', `document.querySelector('[data-testid="find-notice"]')?.textContent === 'Replaced ${expected}'`);
    replaces.push(time);
    floors.push(await floorInPage("return text.replace(/the/giu, 'a')"));
    // One undo step brings every match back for the next run.
    await app.keys('Escape');
    await app.keys(['Control', 'z']);
    await app.keys(['Control', 'h']);
    await until(async () => (await textOf(app, '[data-testid="find-status"]')).endsWith(`of ${expected}`), 'the matches back after one undo', 30_000);
    await app.keys('Tab');
  }
  await app.keys('Escape');
  report(`Replace All of ${expected} matches of "the", click to "Replaced ${expected}" drawn: ${spread(replaces)} (goal <= ${REPLACE_ALL_GOAL_MS} ms)`);
  report(`  floor, the replace over the plain text in the page: ${spread(floors)}; ratio ${ratio(median(replaces), median(floors))}`);
  report(`  the same change to a plain contenteditable copy's text, to its frame drawn: ${spread(pageFloors)}; ratio ${ratio(median(replaces), median(pageFloors))}`);
});

it(`searches ${BOOKS * CHAPTERS_PER_BOOK} chapters and ${(BOOKS * CHAPTERS_PER_BOOK * WORDS_PER_CHAPTER).toLocaleString('en')} words, and replaces in all`, async () => {
  await openWorkspace('workspace.quor');
  const chapters = BOOKS * CHAPTERS_PER_BOOK;
  const matches = (chapters * WORDS_PER_CHAPTER) / 10;
  await givePlainText(Array.from({ length: chapters }, (_, i) => plainText(WORDS_PER_CHAPTER, i)).join('\n'));
  const summaryIs = (text: string) => `document.querySelector('[data-testid="search-summary"]')?.textContent === ${JSON.stringify(text)}`;
  const listed = (text: string) => `${summaryIs(text)} && document.querySelectorAll('[data-result="match"]').length > 0`;

  const opened: number[] = [];
  const searches: number[] = [];
  const floors: number[] = [];
  for (let i = 0; i < SEARCHES; i += 1) {
    // Opened anew each time: the chapters are read again, while the term is typed.
    await app.keys(['Control', 'Shift', 'f']);
    await until(async () => app.execute(() => document.activeElement?.getAttribute('data-testid') === 'search-field'), 'the panel');
    await app.keys(['Control', 'a']);
    await app.keys('Backspace');
    await watchKeys();
    await typeKeys('the');
    opened.push(await sinceLastKey(listed(`${matches} matches in ${chapters} chapters`)));
    // The same panel, another term: the chapters are read already.
    await app.keys(['Control', 'a']);
    await app.keys('Backspace');
    await watchKeys();
    await typeKeys('river');
    searches.push(await sinceLastKey(listed(`${matches} matches in ${chapters} chapters`)));
    floors.push(await floorInPage('return text.match(/river/giu).length'));
    await app.keys('Escape');
    await until(async () => app.execute(() => document.querySelector('[data-testid="workspace-search"][data-state="open"]') === null), 'the panel to close');
  }
  report(`workspace search, panel just opened, "the" typed: ${matches} matches listed ${spread(opened)} after the last key`);
  report(`workspace search, panel open, "river" typed: ${matches} matches listed ${spread(searches)} after the last key (goal <= ${SEARCH_GOAL_MS} ms)`);
  report(`  floor, the expression over the plain text in the page: ${spread(floors)}; ratio ${ratio(median(searches), median(floors))} (panel just opened: ${ratio(median(opened), median(floors))})`);

  // Replace in All: from the click to the question (the changes worked out), and from the
  // confirmation to "Replaced …" (written, with every chapter's text before kept in its history).
  await app.keys(['Control', 'Shift', 'f']);
  await until(async () => app.execute(() => document.activeElement?.getAttribute('data-testid') === 'search-field'), 'the panel');
  await app.keys(['Control', 'a']);
  await typeKeys('the');
  await until(async () => (await textOf(app, '[data-testid="search-summary"]')) === `${matches} matches in ${chapters} chapters`, 'the matches', 60_000);
  await (await app.$('[data-testid="search-replace-field"]')).click();
  await app.keys('a');
  const worked = await clickTimed('Replace in All', `document.querySelector('[data-slot="alert-dialog-title"]')?.textContent === 'Replace ${matches} matches in ${chapters} chapters?'`);
  const written = await clickTimed(
    'Replace',
    `document.querySelector('[data-testid="search-notice"]')?.textContent === 'Replaced ${matches} matches in ${chapters} chapters'`,
    '[role="alertdialog"]'
  );
  const floor = await floorInPage("return text.replace(/the/giu, 'a')");
  report(`Replace in All of ${matches} matches in ${chapters} chapters: worked out ${ms(worked)}, written ${ms(written)}, together ${ms(worked + written)} (goal <= ${REPLACE_IN_ALL_GOAL_MS} ms)`);
  report(`  floor, the replace over the plain text in the page: ${ms(floor)}; ratio ${ratio(worked + written, floor)}`);
  await app.keys('Escape');
});
