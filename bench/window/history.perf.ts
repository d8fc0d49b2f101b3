/**
 * The chapter history sheet in the real window: from the press on "Restore Chapter..." until the
 * sheet lists 15 snapshots of 150,000 words each, beside the same sheet listing 15 snapshots of
 * ten words (the floor: the same page without the long snapshots), with how far the host's and
 * the web process's memory rise above rest meanwhile. Both over the 150,000-word chapter itself,
 * as a user meets them, and over a chapter of ten words, which leaves out what the page pays for
 * showing any sheet over a long chapter. Each opening starts a window of its own, so the sheet
 * lists the snapshots afresh, as it does the first time a user opens it.
 */
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, it } from 'vitest';
import { openContextMenu, settled, sidebarEntry, textOf, until } from '../../tests/e2e/support/workspace';
import { ratio } from '../support/report';
import { openBenchWindow, timedInPage } from '../support/window';
import { chapterOfWords, median, ms, writeWorkspace } from './fixtures';

const ROUNDS = 7;
const SNAPSHOTS = 15;
const LONG = 150_000;
const SHORT = 10;
const GOAL_MS = 200;
const GOAL_MIB = 30;

interface Variant {
  chapterWords: number;
  snapshotWords: number;
  path: string;
}

interface Opening {
  time: number;
  host: number;
  web: number;
}

let folder = '';
const variants: Variant[] = [LONG, SHORT].flatMap((chapterWords) =>
  [LONG, SHORT].map((snapshotWords) => ({ chapterWords, snapshotWords, path: '' }))
);

function report(line: string): void {
  process.stdout.write(`[bench history] ${line}\n`);
}

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), 'quor-bench-history-'));
  for (const variant of variants) {
    variant.path = join(folder, `chapter-${variant.chapterWords}-snapshots-${variant.snapshotWords}.quor`);
    await writeWorkspace(variant.path, {
      series: 1,
      books: 1,
      chapters: 1,
      firstChapters: [chapterOfWords(variant.chapterWords)],
      snapshots: { count: SNAPSHOTS, of: chapterOfWords(variant.snapshotWords) }
    });
  }
});

afterAll(() => rmSync(folder, { recursive: true, force: true }));

/** One first opening of the sheet in a new window: its time, and the memory above rest meanwhile. */
async function openSheetOnce({ path, chapterWords }: Variant): Promise<Opening> {
  const bench = await openBenchWindow();
  try {
    const { app } = bench;
    await bench.openFromWelcome(path, 'Bench');
    await until(async () => (await textOf(app, '[data-testid="word-count"]')) === `${chapterWords} words`, 'the chapter', 60_000);
    await openContextMenu(app, await sidebarEntry(app, 'Chapter 1'));
    await (await app.$('//*[@role="menuitem" and normalize-space(.)="Restore Chapter..."]')).waitForClickable();
    await settled(app);
    bench.resetPeaks();
    const rest = bench.memory();
    const time = await timedInPage(
      app,
      // A press: the pointer goes down on the item before its click, as a user's does.
      `const item = [...document.querySelectorAll('[role="menuitem"]')].find((item) => item.textContent.trim() === 'Restore Chapter...');
       item.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, pointerType: 'mouse' }));
       item.click();`,
      `document.querySelectorAll('[data-history-entry]').length === ${SNAPSHOTS}`
    );
    const peak = bench.memory();
    return { time, host: Math.max(0, peak.host.hwm - rest.host.rss), web: Math.max(0, peak.web.hwm - rest.web.rss) };
  } finally {
    await bench.close();
  }
}

it(`lists ${SNAPSHOTS} snapshots of ${LONG.toLocaleString('en')} words in the sheet`, async () => {
  const runs = new Map<Variant, Opening[]>(variants.map((variant) => [variant, []]));
  for (let round = 0; round < ROUNDS; round += 1) {
    // Every variant in turn, so that load on the machine falls on all of them alike.
    for (const variant of variants) runs.get(variant)!.push(await openSheetOnce(variant));
  }
  const of = (chapterWords: number, snapshotWords: number, key: keyof Opening) => {
    const variant = variants.find((v) => v.chapterWords === chapterWords && v.snapshotWords === snapshotWords)!;
    return median(runs.get(variant)!.map((opening) => opening[key]));
  };
  report(`median of ${ROUNDS} first openings each, a new window for every one`);
  for (const chapterWords of [LONG, SHORT]) {
    const [long, floor] = [of(chapterWords, LONG, 'time'), of(chapterWords, SHORT, 'time')];
    report(
      `over a chapter of ${chapterWords.toLocaleString('en')} words: sheet shown ${ms(long)} (goal <= ${GOAL_MS} ms); floor, snapshots of ${SHORT} words: ${ms(floor)}; ratio ${ratio(long, floor)}`
    );
    report(
      `  host above rest: ${of(chapterWords, LONG, 'host').toFixed(0)} MiB (goal <= ${GOAL_MIB} MiB), floor ${of(chapterWords, SHORT, 'host').toFixed(0)} MiB; web process above rest: ${of(chapterWords, LONG, 'web').toFixed(0)} MiB, floor ${of(chapterWords, SHORT, 'web').toFixed(0)} MiB`
    );
  }
});
