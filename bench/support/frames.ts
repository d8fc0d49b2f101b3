/**
 * Frames as the page draws them: the time stamp of every animation frame while something runs in
 * the real window, and what they add up to (frames a second, slow frames, frames dropped).
 */
import type { App } from '../../tests/e2e/support/app';
import { percentile } from '../window/fixtures';

/** One display refresh of the virtual screen the window runs on (60 Hz). */
export const REFRESH_MS = 1000 / 60;

export interface Recording {
  stamps: number[];
  /** With `countReads`: the layout reads made between two frames. */
  reads: number[];
  /** With `countReads`: how many of them measured the caret overlay's frame (the editor's wrapper). */
  measurements: number[];
}

export interface RecordingOptions {
  /** Count the layout reads in each frame as well; the counting slows the page down. */
  countReads?: boolean;
  /** A 3 px box changes its opacity in every frame meanwhile. */
  fadingBox?: boolean;
}

/** Records every frame's time stamp from now on, until `stopRecording`. */
export async function startRecording(app: App, { countReads = false, fadingBox = false }: RecordingOptions = {}): Promise<void> {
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

export async function stopRecording(app: App): Promise<Recording> {
  return app.execute(() => (window as unknown as { benchStop: () => Recording }).benchStop());
}

export interface FrameFigures {
  frames: number;
  fps: number;
  p99: number;
  /** Refreshes that passed without a frame, per second of recording. */
  droppedPerSecond: number;
}

/** What the recordings add up to, taken together. */
export function frameFigures(recordings: Recording[]): FrameFigures {
  let frames = 0;
  let seconds = 0;
  let dropped = 0;
  const intervals: number[] = [];
  for (const { stamps } of recordings) {
    for (let i = 1; i < stamps.length; i++) {
      const interval = stamps[i] - stamps[i - 1];
      intervals.push(interval);
      dropped += Math.max(0, Math.round(interval / REFRESH_MS) - 1);
    }
    frames += stamps.length - 1;
    seconds += (stamps.at(-1)! - stamps[0]) / 1000;
  }
  return { frames, fps: frames / seconds, p99: percentile(intervals, 99), droppedPerSecond: dropped / seconds };
}

/** "48.0 fps, p99 21.0 ms, 3.1 dropped a second (412 frames)" */
export function describeFrames({ frames, fps, p99, droppedPerSecond }: FrameFigures): string {
  return `${fps.toFixed(1)} fps, p99 ${p99.toFixed(1)} ms, ${droppedPerSecond.toFixed(1)} dropped a second (${frames} frames)`;
}
