/**
 * The chapter editor in the real window, with chapters of 10,000 and 150,000 words: time to load
 * a chapter into the editor, and to its text and word count drawn next to a plain contenteditable
 * element given the same paragraphs (the floor); keystroke-to-frame latency while typing at its
 * end next to the same typing in a plain contenteditable element holding the same text (the
 * floor, drawn in the same window and so the same way), with BEFORE_BUILD against another
 * checkout's build in turn; and the autosave from its timer to the committed row.
 */
import { spawn } from 'node:child_process';
import { copyFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { afterAll, beforeAll, it } from 'vitest';
import { type App, launchApp } from '../../tests/e2e/support/app';
import { answerNextDialog, clickButton, clickIntoText, clickSidebarEntry, textOf, until } from '../../tests/e2e/support/workspace';
import { benchBuilds, openOwnWindow, type Build, type ByBuild } from '../support/builds';
import { machineLoad } from '../support/report';
import { chapterOfWords, median, ms, percentile, writeWorkspace } from './fixtures';
import { removePlainCopy, showPlainCopy, startLatencyProbe, stopLatencyProbe, typeKeys } from './typing';

const SIZES = [10_000, 150_000] as const;
const LOADS = 5;
const OPENS = 9;
const KEYS = 500;
const SAVES = 5;

const builds = benchBuilds();
const TYPING_ROUNDS = Number(process.env.ROUNDS ?? (builds.length > 1 ? 3 : 1));

let folder = '';
let path = '';
let fixture = '';
let app: App;

function report(line: string): void {
  process.stdout.write(`[bench editor] ${line}\n`);
}

beforeAll(async () => {
  report(`started, ${machineLoad()}`);
  folder = mkdtempSync(join(tmpdir(), 'quor-bench-editor-'));
  path = join(folder, 'editor.quor');
  await writeWorkspace(path, {
    series: 1,
    books: 1,
    chapters: 3,
    firstChapters: [chapterOfWords(0), chapterOfWords(10_000), chapterOfWords(150_000)]
  });
  // The typing windows each take a copy: this window holds the file open against other instances.
  fixture = join(folder, 'fixture.quor');
  copyFileSync(path, fixture);
  app = await launchApp();
  await answerNextDialog(app, path);
  await clickButton(app, 'Open Existing');
  await until(async () => (await textOf(app, '[data-testid="word-count"]')) === '0 words', 'the workspace');
});

afterAll(async () => {
  report(`ended, ${machineLoad()}`);
  await app?.deleteSession();
  rmSync(folder, { recursive: true, force: true });
});

const chapterFor = (words: number) => (words === 10_000 ? 'Chapter 2' : 'Chapter 3');

/**
 * Clicks a chapter in the page and answers the ms until its word count shows, or with `drawn`,
 * until the frame showing both its text and its word count has been drawn.
 */
async function timedSwitch(name: string, words: number, drawn = false): Promise<number> {
  return app.executeAsync(
    (name: string, expected: string, drawn: boolean, done: (ms: number) => void) => {
      const button = [...document.querySelectorAll<HTMLElement>('[data-slot="sidebar-menu-button"]')].find(
        (b) => b.textContent?.trim() === name
      );
      const count = document.querySelector('[data-testid="word-count"]');
      const root = document.querySelector('[contenteditable="true"]');
      const start = performance.now();
      button?.click();
      const frame = new MessageChannel();
      // The message arrives once the frame that showed both has been drawn.
      frame.port1.onmessage = () => done(performance.now() - start);
      const check = () => {
        if (count?.textContent !== expected || (drawn && !root?.firstElementChild?.textContent)) requestAnimationFrame(check);
        else if (drawn) frame.port2.postMessage(null);
        else done(performance.now() - start);
      };
      requestAnimationFrame(check);
    },
    name,
    `${words} words`,
    drawn
  );
}

/**
 * The floor of a load: the shown chapter's paragraphs given to a plain contenteditable element in
 * the editor's place (its classes and settings, the web view's own white-space handling), timed
 * from its creation to the frame after it was drawn. The editor is shown again after.
 */
async function timedPlainLoad(): Promise<number> {
  return app.executeAsync((done: (ms: number) => void) => {
    const root = document.querySelector<HTMLElement>('[contenteditable="true"]')!;
    const texts = Array.from(root.children, (block) => block.textContent ?? '');
    root.style.display = 'none';
    const start = performance.now();
    const plain = document.createElement('div');
    plain.contentEditable = 'true';
    plain.className = root.className;
    for (const property of ['font-size', '--indent-size']) plain.style.setProperty(property, root.style.getPropertyValue(property));
    for (const text of texts) {
      const p = document.createElement('p');
      p.className = 'editor-paragraph';
      p.textContent = text;
      plain.append(p);
    }
    root.after(plain);
    const drawn = new MessageChannel();
    drawn.port1.onmessage = () => {
      const ms = performance.now() - start;
      plain.remove();
      root.style.display = '';
      done(ms);
    };
    requestAnimationFrame(() => drawn.port2.postMessage(null));
  });
}

async function showEmptyChapter(): Promise<void> {
  await clickSidebarEntry(app, 'Chapter 1');
  await until(async () => (await textOf(app, '[data-testid="word-count"]')) === '0 words', 'the empty chapter');
}

it('loads chapters into the editor', async () => {
  for (const words of SIZES) {
    const times: number[] = [];
    for (let i = 0; i < LOADS; i += 1) {
      await showEmptyChapter();
      times.push(await timedSwitch(chapterFor(words), words));
    }
    report(`load of a ${words.toLocaleString('en')}-word chapter (click to its word count shown): median ${ms(median(times))}, max ${ms(Math.max(...times))} over ${LOADS}`);
  }
});

it('opens chapters to their text and word count drawn, next to a plain contenteditable element', async () => {
  for (const words of SIZES) {
    const editor: number[] = [];
    const floor: number[] = [];
    // In turn, so that load on the machine falls on both alike.
    for (let i = 0; i < OPENS; i += 1) {
      await showEmptyChapter();
      editor.push(await timedSwitch(chapterFor(words), words, true));
      floor.push(await timedPlainLoad());
    }
    const size = words.toLocaleString('en');
    const line = (values: number[]) => `median ${ms(median(values))} (${ms(Math.min(...values))}-${ms(Math.max(...values))})`;
    report(`${size} words, open to text and word count drawn: editor ${line(editor)}`);
    report(`${size} words, floor, plain contenteditable given the paragraphs: ${line(floor)}`);
    report(`${size} words, ratio editor / floor: ${(median(editor) / median(floor)).toFixed(2)} (goal at most 1.5) over ${OPENS}`);
  }
});

/** Key-to-frame latencies of one window: the editor's, then the floor's, at the end of each chapter size. */
type Typed = Record<(typeof SIZES)[number], { editor: number[]; floor: number[] }>;

async function typeInWindow(app: App): Promise<Typed> {
  const typed = {} as Typed;
  for (const words of SIZES) {
    await clickSidebarEntry(app, chapterFor(words));
    await until(async () => (await textOf(app, '[data-testid="word-count"]')) === `${words} words`, 'the chapter');
    await clickIntoText(app);
    await startLatencyProbe(app);
    await typeKeys(app, KEYS);
    const editor = await stopLatencyProbe(app);
    await showPlainCopy(app);
    await startLatencyProbe(app);
    await typeKeys(app, KEYS);
    const floor = await stopLatencyProbe(app);
    await removePlainCopy(app);
    typed[words] = { editor, floor };
  }
  return typed;
}

it('types at the end of a chapter as fast as a plain contenteditable element', async () => {
  // Each round types in a window of each build in turn (BEFORE_BUILD: another checkout's as
  // well), each on a copy of the workspace the first window holds open.
  const typed: ByBuild<Typed[]> = {};
  for (let round = 0; round < TYPING_ROUNDS; round += 1) {
    for (const build of builds) {
      const copy = join(folder, `typing-${round}-${build.label.replace(' ', '-')}.quor`);
      copyFileSync(fixture, copy);
      // The run's driver serves the first window; each of these has a driver of its own.
      const window = await openOwnWindow(build);
      try {
        await answerNextDialog(window.app, copy);
        await clickButton(window.app, 'Open Existing');
        await until(async () => (await textOf(window.app, '[data-testid="word-count"]')) === '0 words', 'the workspace');
        (typed[build.label] ??= []).push(await typeInWindow(window.app));
      } finally {
        await window.close();
      }
    }
  }
  const line = (label: string, values: number[]) =>
    `${label}: median ${ms(median(values))}, p99 ${ms(percentile(values, 99))} over ${values.length} keys`;
  for (const words of SIZES) {
    const size = words.toLocaleString('en');
    for (const { label } of builds) {
      const editor = typed[label]!.flatMap((each) => each[words].editor);
      const floor = typed[label]!.flatMap((each) => each[words].floor);
      report(`${size} words, ${label}, editor  ${line('key to drawn frame', editor)}`);
      report(`${size} words, ${label}, floor   ${line('key to drawn frame', floor)}`);
      report(
        `${size} words, ${label}, ratio editor / floor: median ${(median(editor) / median(floor)).toFixed(2)}, p99 ${(percentile(editor, 99) / percentile(floor, 99)).toFixed(2)} (goal: p99 at most 1.5)`
      );
    }
    if (typed.before && typed['this build']) {
      const keys = (label: Build['label']) => typed[label]!.flatMap((each) => each[words].editor);
      const [now, then] = [keys('this build'), keys('before')];
      report(
        `${size} words, editor, this build against before: median ${(median(now) / median(then)).toFixed(2)}, p99 ${(percentile(now, 99) / percentile(then, 99)).toFixed(2)} (goal: at most 1.00)`
      );
    }
  }
}, TYPING_ROUNDS * builds.length * 600_000);

/** Prints the wall-clock time (ms since the epoch) of every commit another connection makes to `file`. */
function watchCommits(file: string): {
  ready(): Promise<void>;
  next(): Promise<number>;
  drain(): void;
  stop(): void;
} {
  const script = [
    'import sqlite3, sys, time',
    'db = sqlite3.connect(sys.argv[1])',
    'last = db.execute("PRAGMA data_version").fetchone()[0]',
    'print("ready", flush=True)',
    'while True:',
    '    now = db.execute("PRAGMA data_version").fetchone()[0]',
    '    if now != last:',
    '        print(time.time() * 1000, flush=True)',
    '        last = now',
    '    time.sleep(0.0005)'
  ].join('\n');
  const child = spawn('/usr/bin/python3', ['-c', script, file], { stdio: ['ignore', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  const waiting: ((line: string) => void)[] = [];
  const queued: string[] = [];
  lines.on('line', (line) => (waiting.length > 0 ? waiting.shift()!(line) : queued.push(line)));
  const nextLine = () => new Promise<string>((resolve) => (queued.length > 0 ? resolve(queued.shift()!) : waiting.push(resolve)));
  return {
    ready: async () => {
      if ((await nextLine()) !== 'ready') throw new Error('the commit watcher did not start');
    },
    next: async () => Number(await nextLine()),
    drain: () => void queued.splice(0),
    stop: () => child.kill()
  };
}

it('writes the autosave from its timer to the committed row', async () => {
  const commits = watchCommits(path);
  try {
    await commits.ready();
    for (const words of SIZES) {
      await clickSidebarEntry(app, chapterFor(words));
      await until(async () => (await textOf(app, '[data-testid="word-count"]')).endsWith('words'), 'the chapter');
      await clickIntoText(app);
      await app.execute(() => {
        // Notes when each timer of 500 ms starts its work: the autosave's.
        const scope = window as unknown as { __fired: number[] };
        scope.__fired = [];
        const original = window.setTimeout;
        window.setTimeout = ((handler: () => void, delay?: number, ...rest: unknown[]) =>
          original(
            () => {
              if (delay === 500) scope.__fired.push(performance.timeOrigin + performance.now());
              handler();
            },
            delay,
            ...rest
          )) as typeof window.setTimeout;
      });
      const durations: number[] = [];
      for (let i = 0; i < SAVES; i += 1) {
        // Commits of the chapter switch, or of other work, are not the autosave's.
        await new Promise((resolve) => setTimeout(resolve, 300));
        commits.drain();
        await app.keys('x');
        const committed = await commits.next();
        const fired = await app.execute(() => (window as unknown as { __fired: number[] }).__fired.at(-1) ?? 0);
        durations.push(committed - fired);
      }
      report(`autosave of a ${words.toLocaleString('en')}-word chapter, timer to committed row: median ${ms(median(durations))}, max ${ms(Math.max(...durations))} over ${SAVES}`);
    }
  } finally {
    commits.stop();
  }
});

