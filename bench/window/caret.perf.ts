// The animated caret's cost in the real window, on a chapter of 150,000 words: frames per second
// and the 99th percentile frame time while typing, while the caret glides and while it rests
// (breathing), with the animated caret on and off (the floor), and the layout reads per frame.
// Each round opens a window of each build in turn (BEFORE_BUILD: another checkout's as well).
// Prints figures; asserts nothing about time. Run through `make bench`.
import { afterAll, beforeAll, it } from 'vitest';
import type { App } from '../../tests/e2e/support/app';
import { removeFolder } from '../../tests/e2e/support/folders';
import { scratchFolder, typeText } from '../../tests/e2e/support/workspace';
import { benchBuilds, type ByBuild } from '../support/builds';
import { describeFrames, frameFigures, startRecording, stopRecording, type Recording } from '../support/frames';
import { longChapterWindow } from '../support/long-chapter';
import { machineLoad } from '../support/report';
import { chapterOfWords, percentile } from './fixtures';

const WORDS = Number(process.env.WORDS ?? 150_000);
const TYPED = 'the ferryman counted the coins twice and still found one missing ';
const GLIDES = Number(process.env.GLIDES ?? 10);
const REST_MS = 3_000;
const builds = benchBuilds();
const ROUNDS = Number(process.env.ROUNDS ?? (builds.length > 1 ? 3 : 2));

/** Where to click for the glides: near the top left and the bottom right of the text in view. */
async function glidePoints(app: App): Promise<{ x: number; y: number }[]> {
  return app.execute(() => {
    const box = document.querySelector('[contenteditable="true"]')!.parentElement!.getBoundingClientRect();
    return [
      { x: Math.round(box.left + 120), y: Math.round(box.top + 20) },
      { x: Math.round(box.right - 200), y: Math.round(box.bottom - 60) }
    ];
  });
}

async function clickAt(app: App, point: { x: number; y: number }): Promise<void> {
  await app.action('pointer', { parameters: { pointerType: 'mouse' } }).move({ ...point, origin: 'viewport' }).down().up().perform();
}

const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

async function typing(app: App, countReads: boolean, text = TYPED + TYPED): Promise<Recording> {
  const [start] = await glidePoints(app);
  await clickAt(app, start);
  await startRecording(app, { countReads });
  await typeText(app, text);
  return stopRecording(app);
}

async function gliding(app: App, countReads: boolean, glides = GLIDES, fadingBox = false): Promise<Recording> {
  const points = await glidePoints(app);
  await clickAt(app, points[1]);
  await pause(800);
  await startRecording(app, { countReads, fadingBox });
  for (let i = 0; i < glides; i++) {
    await clickAt(app, points[i % 2]);
    await pause(700);
  }
  return stopRecording(app);
}

/** The caret left where it is, breathing when it is the animated one, once it and the chapter have come to rest. */
async function resting(app: App): Promise<Recording> {
  await pause(800);
  await startRecording(app);
  await pause(REST_MS);
  return stopRecording(app);
}

let folder: string;
const content = chapterOfWords(WORDS);

beforeAll(() => {
  console.log(`caret benchmark started, ${machineLoad()}`);
  folder = scratchFolder('caret-bench');
});

afterAll(async () => {
  console.log(`caret benchmark ended, ${machineLoad()}`);
  if (folder) await removeFolder(folder);
});

const ACTIVITIES = ['typing', 'gliding', 'resting'] as const;
type Activity = (typeof ACTIVITIES)[number];
type Recorded = Record<`${Activity} ${'on' | 'off'}` | 'fading box', Recording[]>;

it('prints the frame figures with the animated caret on and off', async () => {
  const recorded: ByBuild<Recorded> = {};
  for (let round = 0; round < ROUNDS; round++) {
    for (const build of builds) {
      const window = await longChapterWindow(build, folder, content);
      const own = (recorded[build.label] ??= {
        'typing off': [],
        'typing on': [],
        'gliding off': [],
        'gliding on': [],
        'resting off': [],
        'resting on': [],
        'fading box': []
      });
      try {
        for (const on of [false, true]) {
          await window.open({ animatedCaret: on, typewriterMode: false });
          const mode = on ? 'on' : 'off';
          own[`typing ${mode}`].push(await typing(window.app, false));
          own[`gliding ${mode}`].push(await gliding(window.app, false));
          await window.whole();
          own[`resting ${mode}`].push(await resting(window.app));
          if (!on) own['fading box'].push(await gliding(window.app, false, GLIDES, true));
        }
      } finally {
        await window.close();
      }
    }
  }
  console.log(`animated caret, ${WORDS.toLocaleString('en')}-word chapter, real window (${ROUNDS} rounds each, a window of each build in turn):`);
  for (const build of builds) {
    const own = recorded[build.label]!;
    console.log(`  ${build.label}:`);
    for (const activity of ACTIVITIES) {
      const off = frameFigures(own[`${activity} off`]);
      const on = frameFigures(own[`${activity} on`]);
      console.log(
        `    ${activity.padEnd(8)} caret off (floor): ${describeFrames(off)}; caret on: ${describeFrames(on)}; ` +
          `ratio on/off: fps ${(on.fps / off.fps).toFixed(2)}, p99 ${(on.p99 / off.p99).toFixed(2)}` +
          `; p99 under 16.7 ms: off ${off.p99 < 16.7 ? 'yes' : 'no'}, on ${on.p99 < 16.7 ? 'yes' : 'no'}`
      );
    }
    const box = frameFigures(own['fading box']);
    const glide = frameFigures(own['gliding on']);
    console.log(
      `    gliding, caret off, a 3 px box fading every frame: ${describeFrames(box)}; ` +
        `caret on against it: fps ${(glide.fps / box.fps).toFixed(2)}, p99 ${(glide.p99 / box.p99).toFixed(2)}`
    );
  }
  const ours = recorded['this build'];
  const before = recorded.before;
  if (ours && before) {
    console.log('  this build against before, caret on (fps ratio, p99 ratio, dropped frames a second):');
    for (const activity of ACTIVITIES) {
      const now = frameFigures(ours[`${activity} on`]);
      const then = frameFigures(before[`${activity} on`]);
      console.log(
        `    ${activity.padEnd(8)} fps ${(now.fps / then.fps).toFixed(2)}, p99 ${(now.p99 / then.p99).toFixed(2)}, ` +
          `dropped ${now.droppedPerSecond.toFixed(1)} against ${then.droppedPerSecond.toFixed(1)}`
      );
    }
  }

  // Layout reads, counted in a pass of their own so that the counting does not slow the timed ones.
  const window = await longChapterWindow(builds[0], folder, content);
  try {
    for (const on of [false, true]) {
      await window.open({ animatedCaret: on, typewriterMode: false });
      for (const [activity, recording] of [
        ['typing', await typing(window.app, true, TYPED)],
        ['gliding', await gliding(window.app, true, 4)]
      ] as const) {
        const reads = recording.reads.slice(1);
        const mean = reads.reduce((sum, n) => sum + n, 0) / reads.length;
        console.log(
          `  layout reads per frame (this build), ${activity}, caret ${on ? 'on' : 'off'}: mean ${mean.toFixed(1)}, ` +
            `99th percentile ${percentile(reads, 99)}, max ${Math.max(...reads)}; ` +
            `caret measurements per frame: max ${Math.max(...recording.measurements)}`
        );
      }
    }
  } finally {
    await window.close();
  }
}, (ROUNDS * builds.length + 1) * 480_000);
