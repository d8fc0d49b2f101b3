// Scrolling a chapter of 150,000 words in the real window, once all of it is laid out, with real
// key presses through the X server: page by page (Page Down), and in typewriter mode, page by page
// and while typing, where each line the text wraps to glides into the middle. Frames per second, the 99th percentile
// frame time and the refreshes dropped. Each round opens a window of each build in turn
// (BEFORE_BUILD: another checkout's as well). Prints figures; asserts nothing about time.
import { afterAll, beforeAll, it } from 'vitest';
import type { App } from '../../tests/e2e/support/app';
import { removeFolder } from '../../tests/e2e/support/folders';
import { appPid, keysThroughX, scratchFolder, typeThroughX } from '../../tests/e2e/support/workspace';
import { benchBuilds, type ByBuild } from '../support/builds';
import { describeFrames, frameFigures, startRecording, stopRecording, type Recording } from '../support/frames';
import { longChapterWindow } from '../support/long-chapter';
import { machineLoad, reporter } from '../support/report';
import { chapterOfWords } from './fixtures';

const WORDS = 150_000;
const PAGES = Number(process.env.PAGES ?? 12);
// Long enough for the text to wrap to new lines a few times at the paper's width.
const TYPED = 'the ferryman counted the coins twice and still found one missing '.repeat(4);
const builds = benchBuilds();
const ROUNDS = Number(process.env.ROUNDS ?? (builds.length > 1 ? 3 : 2));

const report = reporter('scrolling');
const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/** Clicks into the first lines of the text in view, as a user starting to read or write there. */
async function clickIntoFirstLines(app: App): Promise<void> {
  const point = await app.execute(() => {
    const box = document.querySelector('[contenteditable="true"]')!.parentElement!.getBoundingClientRect();
    return { x: Math.round(box.left + 120), y: Math.round(box.top + 20) };
  });
  await app.action('pointer', { parameters: { pointerType: 'mouse' } }).move({ ...point, origin: 'viewport' }).down().up().perform();
  await pause(800);
}

/** Page Down, pressed `PAGES` times with room between for each page's glide. */
async function paging(app: App): Promise<Recording> {
  await clickIntoFirstLines(app);
  const pid = appPid();
  await startRecording(app);
  for (let page = 0; page < PAGES; page++) {
    keysThroughX(pid, 'Page_Down');
    await pause(400);
  }
  return stopRecording(app);
}

async function typing(app: App): Promise<Recording> {
  await clickIntoFirstLines(app);
  await startRecording(app);
  typeThroughX(appPid(), TYPED);
  await pause(400);
  return stopRecording(app);
}

const RUNS = ['by page', 'by page, typewriter mode', 'typing, typewriter mode'] as const;
type Run = (typeof RUNS)[number];

let folder: string;
const content = chapterOfWords(WORDS);

beforeAll(() => {
  report(`started, ${machineLoad()}`);
  folder = scratchFolder('scrolling-bench');
});

afterAll(async () => {
  report(`ended, ${machineLoad()}`);
  if (folder) await removeFolder(folder);
});

it('prints the frames drawn while a long chapter scrolls by page and in typewriter mode', async () => {
  const recorded: ByBuild<Record<Run, Recording[]>> = {};
  for (let round = 0; round < ROUNDS; round++) {
    for (const build of builds) {
      const own = (recorded[build.label] ??= { 'by page': [], 'by page, typewriter mode': [], 'typing, typewriter mode': [] });
      const window = await longChapterWindow(build, folder, content);
      try {
        await window.open({ animatedCaret: true, typewriterMode: false });
        await window.whole();
        own['by page'].push(await paging(window.app));
        await window.open({ animatedCaret: true, typewriterMode: true });
        await window.whole();
        own['by page, typewriter mode'].push(await paging(window.app));
        own['typing, typewriter mode'].push(await typing(window.app));
      } finally {
        await window.close();
      }
    }
  }
  report(`${WORDS.toLocaleString('en')}-word chapter, real window, keys through the X server (${ROUNDS} rounds, a window of each build in turn):`);
  for (const run of RUNS) {
    const line = builds.map(({ label }) => `${label}: ${describeFrames(frameFigures(recorded[label]![run]))}`).join('; ');
    report(`  ${run}: ${line}`);
    if (recorded.before && recorded['this build']) {
      const now = frameFigures(recorded['this build'][run]);
      const then = frameFigures(recorded.before[run]);
      report(
        `    this build against before: dropped a second ${now.droppedPerSecond.toFixed(1)} against ${then.droppedPerSecond.toFixed(1)}, ` +
          `fps ${(now.fps / then.fps).toFixed(2)}, p99 ${(now.p99 / then.p99).toFixed(2)}`
      );
    }
  }
}, ROUNDS * builds.length * 360_000);
