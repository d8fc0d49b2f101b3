// The animated caret's cost in the real window, on a chapter of 150,000 words: frames per second
// and the 99th percentile frame time while typing and while the caret glides, with the animated
// caret on and off (the floor), and the layout reads per frame. Prints figures; asserts nothing
// about time. Run through `make bench`.
import { join } from 'node:path';
import { afterAll, beforeAll, it } from 'vitest';
import { type App, launchApp } from '../../tests/e2e/support/app';
import { removeFolder } from '../../tests/e2e/support/folders';
import { openFromWorkspaceMenu, prepareWorkspaceCopy } from '../../tests/e2e/support/prepared';
import { editorRoot, newWorkspaceFromWelcome, scratchFolder, typeText } from '../../tests/e2e/support/workspace';
import { chapterOfWords, percentile } from './fixtures';

const WORDS = Number(process.env.WORDS ?? 150_000);
const TYPED = 'the ferryman counted the coins twice and still found one missing ';
const GLIDES = Number(process.env.GLIDES ?? 10);
const ROUNDS = Number(process.env.ROUNDS ?? 2);

interface Recording {
  stamps: number[];
  reads: number[];
  measurements: number[];
}

/**
 * Records every frame's time stamp from now on; with `countReads`, also the layout reads made
 * between two frames, and how many of them measured the caret overlay's frame (the wrapper).
 * With `fadingBox`, a 3 px box changes its opacity in every frame meanwhile.
 */
async function startRecording(app: App, countReads: boolean, fadingBox = false): Promise<void> {
  await app.execute((countReads: boolean, fadingBox: boolean) => {
    const scope = window as unknown as Record<string, unknown>;
    const recording = { stamps: [] as number[], reads: [] as number[], measurements: [] as number[] };
    let reads = 0;
    let measurements = 0;
    const restore: (() => void)[] = [];
    if (countReads) {
      const wrapper = document.querySelector('[contenteditable="true"]')!.parentElement!.parentElement!;
      const countCalls = (proto: object, name: string) => {
        const original = (proto as Record<string, (...args: unknown[]) => unknown>)[name];
        (proto as Record<string, unknown>)[name] = function (this: unknown, ...args: unknown[]) {
          reads += 1;
          if (this === wrapper && name === 'getBoundingClientRect') measurements += 1;
          return original.apply(this, args);
        };
        restore.push(() => ((proto as Record<string, unknown>)[name] = original));
      };
      const countGetter = (proto: object, name: string) => {
        const descriptor = Object.getOwnPropertyDescriptor(proto, name)!;
        Object.defineProperty(proto, name, {
          ...descriptor,
          get(this: unknown) {
            reads += 1;
            return descriptor.get!.call(this);
          }
        });
        restore.push(() => Object.defineProperty(proto, name, descriptor));
      };
      countCalls(Element.prototype, 'getBoundingClientRect');
      countCalls(Element.prototype, 'getClientRects');
      countCalls(Range.prototype, 'getBoundingClientRect');
      countCalls(Range.prototype, 'getClientRects');
      countCalls(window, 'getComputedStyle');
      for (const name of ['clientWidth', 'clientHeight', 'scrollTop', 'scrollLeft', 'scrollWidth', 'scrollHeight']) {
        countGetter(Element.prototype, name);
      }
      for (const name of ['offsetWidth', 'offsetHeight', 'offsetTop', 'offsetLeft']) countGetter(HTMLElement.prototype, name);
    }
    const box = document.createElement('div');
    box.style.cssText = 'position:fixed;left:8px;top:8px;width:3px;height:20px;background:#22d3ee;pointer-events:none';
    if (fadingBox) document.body.append(box);
    let running = true;
    const frame = (stamp: number) => {
      box.style.opacity = String(0.3 + 0.35 * (1 + Math.sin(stamp / 300)));
      recording.stamps.push(stamp);
      recording.reads.push(reads);
      recording.measurements.push(measurements);
      reads = 0;
      measurements = 0;
      if (running) requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
    scope.benchStop = () => {
      running = false;
      box.remove();
      for (const undo of restore) undo();
      return recording;
    };
  }, countReads, fadingBox);
}

async function stopRecording(app: App): Promise<Recording> {
  return app.execute(() => (window as unknown as { benchStop: () => Recording }).benchStop());
}

interface FrameFigures {
  frames: number;
  fps: number;
  p99: number;
}

function frameFigures(recordings: Recording[]): FrameFigures {
  let frames = 0;
  let seconds = 0;
  const intervals: number[] = [];
  for (const { stamps } of recordings) {
    for (let i = 1; i < stamps.length; i++) intervals.push(stamps[i] - stamps[i - 1]);
    frames += stamps.length - 1;
    seconds += (stamps.at(-1)! - stamps[0]) / 1000;
  }
  return { frames, fps: frames / seconds, p99: percentile(intervals, 99) };
}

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

async function typing(app: App, countReads: boolean, text = TYPED + TYPED): Promise<Recording> {
  const [start] = await glidePoints(app);
  await clickAt(app, start);
  await startRecording(app, countReads);
  await typeText(app, text);
  return stopRecording(app);
}

async function gliding(app: App, countReads: boolean, glides = GLIDES, fadingBox = false): Promise<Recording> {
  const points = await glidePoints(app);
  await clickAt(app, points[1]);
  await new Promise((r) => setTimeout(r, 800));
  await startRecording(app, countReads, fadingBox);
  for (let i = 0; i < glides; i++) {
    await clickAt(app, points[i % 2]);
    await new Promise((r) => setTimeout(r, 700));
  }
  return stopRecording(app);
}

let app: App;
let folder: string;
let first: string;
let opened = 0;
const content = chapterOfWords(WORDS);
const firstBlock = (content.root.children[0].children[0] as { text: string }).text;

/** Opens a fresh copy of the long chapter with the animated caret on or off. */
async function openLongChapter(animatedCaret: boolean): Promise<void> {
  opened += 1;
  const path = join(folder, `long-${opened}.quor`);
  prepareWorkspaceCopy(first, path, content, { animatedCaret, typewriterMode: false });
  await openFromWorkspaceMenu(app, path, firstBlock, 60_000);
  await editorRoot(app);
}

beforeAll(async () => {
  folder = scratchFolder('caret-bench');
  first = join(folder, 'first.quor');
  app = await launchApp();
  await newWorkspaceFromWelcome(app, first);
});

afterAll(async () => {
  await app?.deleteSession();
  if (folder) await removeFolder(folder);
});

it('prints the frame figures with the animated caret on and off', async () => {
  const recorded: Record<string, Recording[]> = {
    'typing off': [],
    'typing on': [],
    'gliding off': [],
    'gliding on': [],
    'fading box': []
  };
  for (let round = 0; round < ROUNDS; round++) {
    for (const on of [false, true]) {
      await openLongChapter(on);
      const mode = on ? 'on' : 'off';
      recorded[`typing ${mode}`].push(await typing(app, false));
      recorded[`gliding ${mode}`].push(await gliding(app, false));
      if (!on) recorded['fading box'].push(await gliding(app, false, GLIDES, true));
    }
  }
  console.log(`animated caret, ${WORDS.toLocaleString('en')}-word chapter, real window (${ROUNDS} rounds each):`);
  for (const activity of ['typing', 'gliding']) {
    const off = frameFigures(recorded[`${activity} off`]);
    const on = frameFigures(recorded[`${activity} on`]);
    console.log(
      `  ${activity.padEnd(8)} caret off (floor): ${off.fps.toFixed(1)} fps, p99 ${off.p99.toFixed(1)} ms (${off.frames} frames); ` +
        `caret on: ${on.fps.toFixed(1)} fps, p99 ${on.p99.toFixed(1)} ms (${on.frames} frames); ` +
        `ratio on/off: fps ${(on.fps / off.fps).toFixed(2)}, p99 ${(on.p99 / off.p99).toFixed(2)}` +
        `; p99 under 16.7 ms: off ${off.p99 < 16.7 ? 'yes' : 'no'}, on ${on.p99 < 16.7 ? 'yes' : 'no'}`
    );
  }
  const box = frameFigures(recorded['fading box']);
  const glide = frameFigures(recorded['gliding on']);
  console.log(
    `  gliding, caret off, a 3 px box fading every frame: ${box.fps.toFixed(1)} fps, p99 ${box.p99.toFixed(1)} ms ` +
      `(${box.frames} frames); caret on against it: fps ${(glide.fps / box.fps).toFixed(2)}, p99 ${(glide.p99 / box.p99).toFixed(2)}`
  );

  // Layout reads, counted in a pass of their own so that the counting does not slow the timed ones.
  for (const on of [false, true]) {
    await openLongChapter(on);
    for (const [activity, recording] of [
      ['typing', await typing(app, true, TYPED)],
      ['gliding', await gliding(app, true, 4)]
    ] as const) {
      const reads = recording.reads.slice(1);
      const mean = reads.reduce((sum, n) => sum + n, 0) / reads.length;
      console.log(
        `  layout reads per frame, ${activity}, caret ${on ? 'on' : 'off'}: mean ${mean.toFixed(1)}, ` +
          `99th percentile ${percentile(reads, 99)}, max ${Math.max(...reads)}; ` +
          `caret measurements per frame: max ${Math.max(...recording.measurements)}`
      );
    }
  }
});
