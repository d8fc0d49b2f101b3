import type { ChildProcess } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { type App, keepScreenshot, launchApp } from './support/app';
import { startDriver } from './support/driver';
import { removeFolder } from './support/folders';
import { type Block, chapterContent, openFromWorkspaceMenu, prepareWorkspaceCopy } from './support/prepared';
import {
  clickSetting,
  editorRoot,
  newWorkspaceFromWelcome,
  openSettings,
  scratchFolder,
  showSettingsPage,
  storedBlocks,
  typeText,
  until,
  waitForEditorText
} from './support/workspace';

const SENTENCE =
  'The lamps of the harbour went out one by one while the ferryman counted the coins twice and still found one missing.';
const PARAGRAPHS: Block[] = Array.from({ length: 40 }, (_, i) => `${i + 1}. ${SENTENCE}`);
// A chapter of about 150,000 words: most of it lies far below the first screen when it opens.
const LONG_CHAPTER: Block[] = Array.from({ length: 1500 }, (_, i) => `${i + 1}. ${Array(5).fill(SENTENCE).join(' ')}`);
const SETTINGS = { animatedCaret: true, typewriterMode: false };
const TRANSPARENT = 'rgba(0, 0, 0, 0)';

interface CaretView {
  /** The overlay's polygon as drawn: four [x, y] corners, or null when there is none. */
  points: number[][] | null;
  opacity: string | null;
  /** The document caret's line relative to the wrapper, as the web view draws it. */
  caret: { x: number; top: number; bottom: number } | null;
  rootClasses: string;
  caretColor: string;
}

/** What the overlay shows and where the caret is, read after two more frames have been drawn. */
function caretView(app: App): Promise<CaretView> {
  return app.executeAsync((done: (view: CaretView) => void) => {
    requestAnimationFrame(() =>
      requestAnimationFrame(() => {
        const root = document.querySelector('[contenteditable="true"]') as HTMLElement;
        const wrapper = root.parentElement!.parentElement!;
        const polygon = wrapper.querySelector('.animated-caret-overlay polygon');
        const selection = document.getSelection();
        let caret: CaretView['caret'] = null;
        if (selection && selection.rangeCount > 0 && selection.isCollapsed) {
          const range = selection.getRangeAt(0);
          const line = range.getClientRects()[0] ?? range.getBoundingClientRect();
          const frame = wrapper.getBoundingClientRect();
          if (line.height > 0) {
            caret = { x: line.left + line.width / 2 - frame.left, top: line.top - frame.top, bottom: line.bottom - frame.top };
          }
        }
        const points = polygon?.getAttribute('points');
        done({
          points: points ? points.split(' ').map((p) => p.split(',').map(Number)) : null,
          opacity: polygon?.getAttribute('opacity') ?? null,
          caret,
          rootClasses: root.className,
          caretColor: getComputedStyle(root).caretColor
        });
      })
    );
  });
}

/** Whether the bar is drawn on the caret: 2.5 px wide around it, as tall as its line. */
function onCaret(view: CaretView): boolean {
  if (!view.points || !view.caret || view.opacity === '0') return false;
  const [topLeft, topRight, bottomRight, bottomLeft] = view.points;
  const near = (a: number, b: number) => Math.abs(a - b) <= 1;
  return (
    near((topLeft[0] + topRight[0]) / 2, view.caret.x) &&
    near(topLeft[1], view.caret.top) &&
    near(topRight[1], view.caret.top) &&
    near(bottomLeft[1], view.caret.bottom) &&
    near(bottomRight[1], view.caret.bottom) &&
    near(topRight[0] - topLeft[0], 2.5)
  );
}

/** Waits until the bar is drawn on the caret; a timeout says what was drawn last. */
async function barOnCaret(app: App): Promise<void> {
  let last: CaretView | undefined;
  try {
    await until(async () => onCaret((last = await caretView(app))), 'the bar on the caret');
  } catch (error) {
    throw new Error(`${String(error)}; last seen: ${JSON.stringify(last)}`);
  }
}

/** Waits until the bar stands still: the same corners in frames a tenth of a second apart. */
async function barAtRest(app: App): Promise<void> {
  await until(async () => {
    const before = (await caretView(app)).points;
    await new Promise((resolve) => setTimeout(resolve, 100));
    return JSON.stringify((await caretView(app)).points) === JSON.stringify(before);
  }, 'the bar to rest');
}

/** Longer than the display's double-click time. */
const DOUBLE_CLICK_MS = 600;
let lastClick = { x: -1, y: -1, time: 0 };

/** Clicks the text at (x, y) from the top-left corner of the part of it in view (the scroll container). */
async function clickText(app: App, x: number, y: number): Promise<void> {
  await editorRoot(app);
  const box = await app.execute(() => {
    const { left, top } = document.querySelector('[contenteditable="true"]')!.parentElement!.getBoundingClientRect();
    return { left, top };
  });
  const at = { x: Math.round(box.left + x), y: Math.round(box.top + y) };
  // A second click on the same spot soon after the first would select a word.
  const since = Date.now() - lastClick.time;
  if (at.x === lastClick.x && at.y === lastClick.y && since < DOUBLE_CLICK_MS) {
    await new Promise((r) => setTimeout(r, DOUBLE_CLICK_MS - since));
  }
  await app
    .action('pointer', { parameters: { pointerType: 'mouse' } })
    .move({ ...at, origin: 'viewport' })
    .down()
    .up()
    .perform();
  lastClick = { ...at, time: Date.now() };
}

/** Turns the mouse wheel by `deltaY` over the text in view. */
async function wheelOverText(app: App, deltaY: number): Promise<void> {
  const { x, y } = await app.execute(() => {
    const { left, top } = document.querySelector('[contenteditable="true"]')!.parentElement!.getBoundingClientRect();
    return { x: Math.round(left + 200), y: Math.round(top + 200) };
  });
  await app.action('wheel').scroll({ x, y, deltaY }).perform();
}

async function openActionBarEntry(app: App, label: string): Promise<void> {
  await app.keys(['Control', 'k']);
  const item = await app.$(`[data-slot="command-item"][data-value="${label}"]`);
  await item.waitForClickable({ timeout: 5_000 });
  await item.click();
  await item.waitForExist({ reverse: true, timeout: 5_000 });
}

/** How far the document caret's line lies below the scroll container's middle, once scrolling has settled. */
async function settledOffsetFromMiddle(app: App): Promise<number> {
  let last = Number.NaN;
  for (let i = 0; i < 40; i++) {
    const offset = await app.executeAsync((done: (offset: number) => void) => {
      requestAnimationFrame(() => {
        const root = document.querySelector('[contenteditable="true"]') as HTMLElement;
        const scroller = root.parentElement!;
        const range = document.getSelection()!.getRangeAt(0);
        let line = range.getBoundingClientRect();
        if (line.height === 0) {
          // An empty paragraph: its line break carries the line.
          const probe = document.createRange();
          probe.selectNode(range.startContainer.childNodes[range.startOffset] ?? range.startContainer);
          line = probe.getClientRects()[0];
        }
        const frame = scroller.getBoundingClientRect();
        done(line.top + line.height / 2 - frame.top - scroller.clientHeight / 2);
      });
    });
    if (Math.abs(offset - last) < 0.01) return offset;
    last = offset;
    await new Promise((r) => setTimeout(r, 50));
  }
  return last;
}

describe('the animated caret and the editor scrolling in the window', () => {
  let app: App;
  let folder: string;
  let first: string;
  let copies = 0;

  /**
   * Opens a copy of the first workspace whose chapter holds `blocks` and whose settings are
   * `settings`; answers the copy's path.
   */
  async function openPrepared(blocks: Block[], settings: Record<string, unknown>): Promise<string> {
    copies += 1;
    const path = join(folder, `prepared-${copies}.quor`);
    prepareWorkspaceCopy(first, path, chapterContent(blocks), settings);
    const head = blocks[0];
    await openFromWorkspaceMenu(app, path, typeof head === 'string' ? head : 'heading' in head ? head.heading : head.centred, 30_000);
    return path;
  }

  beforeAll(async () => {
    folder = scratchFolder('caret');
    first = join(folder, 'first.quor');
    app = await launchApp();
    await newWorkspaceFromWelcome(app, first);
    await openPrepared(PARAGRAPHS, SETTINGS);
  });

  afterAll(async () => {
    await app?.deleteSession();
    if (folder) await removeFolder(folder);
  });

  afterEach(async (context) => {
    if (context.task.result?.state === 'fail') await keepScreenshot(app, `failed-caret-${context.task.name.slice(0, 40)}`);
  });

  it('rests on the caret after a click, glides to a far click dimmed and stretched, then rests again', async () => {
    await clickText(app, 120, 10);
    await barOnCaret(app);
    const resting = await caretView(app);
    expect(resting.rootClasses).toContain('custom-caret-enabled');
    expect(resting.caretColor).toBe(TRANSPARENT);
    await keepScreenshot(app, 'caret-resting');
    // The glide to this click may still close its last fraction of a pixel.
    await barAtRest(app);

    // Every frame's polygon from the click on, recorded in the page.
    await app.execute(() => {
      const frames: { t: number; points: string | null; opacity: string | null }[] = [];
      const scope = window as unknown as { caretFrames: typeof frames; caretFramesDone: boolean };
      scope.caretFrames = frames;
      scope.caretFramesDone = false;
      const polygon = document.querySelector('.animated-caret-overlay polygon')!;
      const started = performance.now();
      const record = () => {
        frames.push({ t: performance.now(), points: polygon.getAttribute('points'), opacity: polygon.getAttribute('opacity') });
        if (performance.now() - started < 4500) requestAnimationFrame(record);
        else scope.caretFramesDone = true;
      };
      requestAnimationFrame(record);
    });
    await clickText(app, 400, 300);
    await keepScreenshot(app, 'caret-gliding');
    await until(
      () => app.execute(() => (window as unknown as { caretFramesDone: boolean }).caretFramesDone),
      'the recording to end'
    );
    const frames = await app.execute(
      () => (window as unknown as { caretFrames: { t: number; points: string | null; opacity: string | null }[] }).caretFrames
    );
    const arrived = await caretView(app);
    expect(onCaret(arrived)).toBe(true);
    const target = arrived.points!;
    const corners = (points: string | null) => points!.split(' ').map((p) => p.split(',').map(Number));
    const atRest = (points: string | null) =>
      corners(points).every(([x, y], i) => Math.abs(x - target[i][0]) <= 0.5 && Math.abs(y - target[i][1]) <= 0.5);
    const firstMove = frames.findIndex((f) => f.points !== frames[0].points);
    // Within half a pixel of the caret the bar may still glide its last fraction, dimmed: the rest
    // begins with the first frame drawn at rest and no longer dimmed.
    const settled = frames.findIndex((f, i) => i > firstMove && atRest(f.points) && f.opacity !== '0.6');
    expect(settled).toBeGreaterThan(firstMove);
    const gliding = frames.slice(firstMove, settled);
    // That last fraction takes a few frames: a bar that stays dimmed where it arrived is a fault.
    const dimmedAtRest = gliding.filter((f) => atRest(f.points));
    expect(dimmedAtRest.length === 0 ? 0 : dimmedAtRest.at(-1)!.t - dimmedAtRest[0].t).toBeLessThan(100);
    // The glide takes several frames, all at 0.6, and the bar is drawn taller than a line while its lower corners lead.
    expect(gliding.length).toBeGreaterThan(5);
    expect(new Set(gliding.map((f) => f.opacity))).toEqual(new Set(['0.6']));
    const lineHeight = arrived.caret!.bottom - arrived.caret!.top;
    const heights = gliding.map((f) => {
      const ys = corners(f.points).map(([, y]) => y);
      return Math.max(...ys) - Math.min(...ys);
    });
    expect(Math.max(...heights)).toBeGreaterThan(lineHeight + 10);
    // Then it rests at full opacity for half a second, and breathes after that.
    const rest = frames.slice(settled);
    expect(rest.every((f) => atRest(f.points))).toBe(true);
    const restBegan = rest[0].t;
    expect(rest.filter((f) => f.t - restBegan < 450).every((f) => f.opacity === '1')).toBe(true);
    expect(rest.at(-1)!.t - restBegan).toBeGreaterThan(1000);
    expect(Math.min(...rest.map((f) => Number(f.opacity)))).toBeLessThan(0.9);
  });

  it('jumps with the text while typing and deleting, without gliding', async () => {
    await clickText(app, 120, 10);
    await barOnCaret(app);
    for (const key of ['w', 'i', 'd', 'e', 'Backspace', 'Backspace', ' ']) {
      const before = await caretView(app);
      await app.keys([key]);
      const after = await caretView(app);
      expect(after.caret!.x).not.toBe(before.caret!.x);
      expect(onCaret(after)).toBe(true);
      expect(after.opacity).toBe('1');
    }
  });

  it('is absent for a range selection and comes back when it collapses', async () => {
    await clickText(app, 120, 10);
    await barOnCaret(app);
    await app.keys(['Shift', 'ArrowLeft']);
    await app.keys(['Shift', 'ArrowLeft']);
    const selecting = await caretView(app);
    expect(selecting.caret).toBeNull();
    expect(selecting.opacity).toBe('0');
    await app.keys(['ArrowRight']);
    await barOnCaret(app);
  });

  it('leaves the caret to the web view while an input method composes', async () => {
    await clickText(app, 120, 10);
    await barOnCaret(app);
    // No input method runs on the test display; the root hears what one sends when it composes
    // and commits a character.
    const send = (events: string[][]) =>
      app.execute((events: string[][]) => {
        const root = document.querySelector('[contenteditable="true"]')!;
        for (const [kind, type, data] of events) {
          const init = { bubbles: true, cancelable: true, data };
          root.dispatchEvent(
            kind === 'composition' ? new CompositionEvent(type, init) : new InputEvent(type, { ...init, inputType: 'insertFromComposition' })
          );
        }
      }, events);
    await send([['composition', 'compositionstart', '']]);
    const composing = await caretView(app);
    expect(composing.opacity).toBe('0');
    expect(composing.rootClasses).toContain('custom-caret-native');
    expect(composing.caretColor).not.toBe(TRANSPARENT);
    await send([
      ['input', 'beforeinput', 'é'],
      ['composition', 'compositionend', 'é']
    ]);
    const after = await caretView(app);
    expect(after.rootClasses).not.toContain('custom-caret-native');
    expect(after.caretColor).toBe(TRANSPARENT);
    expect(onCaret(after)).toBe(true);
  });

  it('hides both carets while the wheel scrolls the text, and shows the bar at the new place 150 ms after', async () => {
    await clickText(app, 120, 10);
    await barOnCaret(app);
    const before = await caretView(app);
    // What the wrapper looked like the moment it was marked, recorded in the page.
    await app.execute(() => {
      const root = document.querySelector('[contenteditable="true"]') as HTMLElement;
      const wrapper = root.parentElement!.parentElement!;
      const seen: { overlay: string; caretColor: string; scrollTop: number }[] = [];
      (window as unknown as { scrollSeen: typeof seen }).scrollSeen = seen;
      const observer = new MutationObserver(() => {
        if (!wrapper.classList.contains('is-scrolling')) return;
        observer.disconnect();
        seen.push({
          overlay: getComputedStyle(wrapper.querySelector('.animated-caret-overlay')!).visibility,
          caretColor: getComputedStyle(root).caretColor,
          scrollTop: root.parentElement!.scrollTop
        });
      });
      observer.observe(wrapper, { attributes: true });
    });
    await wheelOverText(app, 120);
    await until(async () => (await app.execute(() => (window as unknown as { scrollSeen: unknown[] }).scrollSeen.length)) > 0, 'the wheel to scroll');
    const seen = await app.execute(() => (window as unknown as { scrollSeen: { overlay: string; caretColor: string; scrollTop: number }[] }).scrollSeen[0]);
    expect(seen).toEqual({ overlay: 'hidden', caretColor: TRANSPARENT, scrollTop: expect.any(Number) });
    expect(seen.scrollTop).toBeGreaterThan(0);
    await until(
      async () => !(await app.execute(() => document.querySelector('.is-scrolling') !== null)),
      'the scrolling mark to go'
    );
    const after = await caretView(app);
    expect(after.caret!.top).toBeLessThan(before.caret!.top - 50);
    expect(onCaret(after)).toBe(true);
  });

  it('is removed with the native caret back when the setting is turned off, and returns when it is turned on', async () => {
    const switchAnimatedCaret = async (shown: 'On' | 'Off') => {
      await openSettings(app);
      await showSettingsPage(app, 'Editor');
      await clickSetting(app, 'Animated Caret', shown);
      await app.keys(['Escape']);
      await (await app.$('[data-settings-page]')).waitForExist({ reverse: true, timeout: 5_000 });
    };
    await switchAnimatedCaret('On');
    await clickText(app, 120, 10);
    const off = await caretView(app);
    expect(await app.$('.animated-caret-overlay').isExisting()).toBe(false);
    expect(off.rootClasses).not.toMatch(/custom-caret/u);
    expect(off.caretColor).not.toBe(TRANSPARENT);
    await switchAnimatedCaret('Off');
    await clickText(app, 120, 10);
    await barOnCaret(app);
    expect((await caretView(app)).caretColor).toBe(TRANSPARENT);
  });

  it('styles paragraphs, the first-line indent, headings and the typewriter padding', async () => {
    await openPrepared([{ heading: 'Part One' }, 'A paragraph.', { centred: '* * *' }, 'Another.'], {
      ...SETTINGS,
      editorIndentSize: 1.5,
      typewriterMode: true
    });
    const styles = await app.execute(() => {
      const root = document.querySelector('[contenteditable="true"]') as HTMLElement;
      const [heading, paragraph, sceneBreak] = Array.from(root.children, (block) => getComputedStyle(block));
      const rootStyle = getComputedStyle(root);
      // Lengths to a tenth of a pixel: the web view lays out in 1/64 px.
      const px = (value: string) => Math.round(parseFloat(value) * 10) / 10;
      return {
        heading: [px(heading.fontSize), heading.fontWeight, px(heading.marginTop), px(heading.marginBottom), px(heading.textIndent)],
        paragraph: [px(paragraph.marginTop), px(paragraph.marginBottom), px(paragraph.textIndent)],
        sceneBreak: [sceneBreak.textAlign, px(sceneBreak.textIndent)],
        // Half the window's height above the first line and below the last.
        padding: [px(rootStyle.paddingTop), px(rootStyle.paddingBottom)].map((p) => Math.round(p - window.innerHeight / 2)),
        minHeight: rootStyle.minHeight
      };
    });
    // 18 px text: the heading 1.2 times that, 0.5em above and 0.25em below; the indent 1.5em,
    // which the scene break does not take.
    expect(styles).toEqual({
      heading: [21.6, '700', 10.8, 5.4, 0],
      paragraph: [0, 0, 27],
      sceneBreak: ['center', 0],
      padding: [0, 0],
      minHeight: '0px'
    });
  });

  it('keeps the caret line in the middle in typewriter mode while 50 lines are typed', { timeout: 120_000 }, async () => {
    await openPrepared(PARAGRAPHS, SETTINGS);
    await openActionBarEntry(app, 'Toggle Typewriter Mode');
    await clickText(app, 120, 10);
    await app.keys(['Control', 'End']);
    expect(Math.abs(await settledOffsetFromMiddle(app))).toBeLessThanOrEqual(3);
    // The centring scrolls are the program's own: the wrapper is never marked as scrolling.
    await app.execute(() => {
      const wrapper = document.querySelector('[contenteditable="true"]')!.parentElement!.parentElement!;
      const marks: string[] = [];
      (window as unknown as { scrollMarks: string[] }).scrollMarks = marks;
      new MutationObserver(() => marks.push(wrapper.className)).observe(wrapper, { attributes: true });
    });
    const offsets: number[] = [];
    for (let line = 1; line <= 50; line += 1) {
      await app.keys(['Enter']);
      // Enter re-centres at once, before anything is typed into the new line.
      offsets.push(await settledOffsetFromMiddle(app));
      await typeText(app, `Line ${line}`);
      offsets.push(await settledOffsetFromMiddle(app));
      if (line === 25) await keepScreenshot(app, 'caret-typewriter');
    }
    expect(offsets.filter((offset) => Math.abs(offset) > 3)).toEqual([]);
    const marks = await app.execute(() => (window as unknown as { scrollMarks: string[] }).scrollMarks);
    expect(marks.filter((mark) => mark.includes('is-scrolling'))).toEqual([]);
    await openActionBarEntry(app, 'Toggle Typewriter Mode');
  });

  it('keeps the text in view when typewriter mode goes off at the end of a chapter the wheel has scrolled', async () => {
    await openPrepared(PARAGRAPHS, { ...SETTINGS, typewriterMode: true });
    await clickText(app, 120, 10);
    await wheelOverText(app, 120);
    await app.keys(['Control', 'End']);
    expect(Math.abs(await settledOffsetFromMiddle(app))).toBeLessThanOrEqual(3);
    await openActionBarEntry(app, 'Toggle Typewriter Mode');
    // Without the padding below it, the last line sits at the bottom of the view.
    await until(async () => {
      const view = await app.execute(() => {
        const root = document.querySelector('[contenteditable="true"]') as HTMLElement;
        const scroller = root.parentElement!;
        return {
          padded: root.classList.contains('typewriter-overscroll'),
          lastLineBottom: root.lastElementChild!.getBoundingClientRect().bottom,
          viewBottom: scroller.getBoundingClientRect().bottom
        };
      });
      return !view.padded && Math.abs(view.lastLineBottom - view.viewBottom) <= 1;
    }, 'the last line at the bottom of the view');
  });

  /** The number of the paragraph holding the caret (its text begins with it), or null. */
  const caretParagraph = () =>
    app.execute(() => {
      let node: Node | null = document.getSelection()?.focusNode ?? null;
      while (node && node.parentElement?.getAttribute('contenteditable') !== 'true') node = node.parentElement;
      const number = /^(\d+)\./u.exec(node?.textContent ?? '');
      return number ? Number(number[1]) : null;
    });

  it('rests the bar on the caret at the end of a long chapter just opened, and types there', { timeout: 120_000 }, async () => {
    const path = await openPrepared(LONG_CHAPTER, SETTINGS);
    await clickText(app, 120, 10);
    await app.keys(['Control', 'End']);
    expect(await caretParagraph()).toBe(LONG_CHAPTER.length);
    await barOnCaret(app);
    await typeText(app, ' The end.');
    await barOnCaret(app);
    await until(
      () => storedBlocks(path).at(-1) === `${LONG_CHAPTER.at(-1)} The end.`,
      'the typing to be stored at the end',
      20_000
    );
  });

  it('shows a long chapter just opened from its start and in order while the wheel runs down it, types at its start, then draws every paragraph', { timeout: 120_000 }, async () => {
    const path = await openPrepared(LONG_CHAPTER, SETTINGS);
    /** The numbers of the paragraphs drawn in the view, top to bottom. */
    const drawnInView = () =>
      app.execute(() => {
        const root = document.querySelector('[contenteditable="true"]') as HTMLElement;
        const view = root.parentElement!.getBoundingClientRect();
        return Array.from(root.children)
          .filter((block) => {
            const box = block.getBoundingClientRect();
            const style = getComputedStyle(block);
            return box.height > 0 && box.bottom > view.top && box.top < view.bottom && style.opacity !== '0';
          })
          .map((block) => Number(/^(\d+)\./u.exec(block.textContent ?? '')?.[1]));
      });
    const inOrder = (numbers: number[]) => numbers.length > 0 && numbers.every((n, i) => i === 0 || n === numbers[i - 1] + 1);
    const first = await drawnInView();
    expect(first[0]).toBe(1);
    expect(inOrder(first)).toBe(true);
    for (let turn = 0; turn < 4; turn += 1) {
      await wheelOverText(app, 1500);
      const drawn = await drawnInView();
      expect(inOrder(drawn), `paragraphs ${drawn.join(', ')}`).toBe(true);
      expect(drawn).not.toContain(LONG_CHAPTER.length);
    }
    await clickText(app, 120, 10);
    await app.keys(['Control', 'Home']);
    await typeText(app, 'Begin. ');
    await until(() => storedBlocks(path)[0] === `Begin. ${LONG_CHAPTER[0]}`, 'the typing to be stored at the start', 20_000);
    expect(storedBlocks(path)).toHaveLength(LONG_CHAPTER.length);
    // Once the typing stops, the rest comes back and the last paragraph is drawn below it.
    await until(
      () =>
        app.execute(() => {
          const root = document.querySelector('[contenteditable="true"]') as HTMLElement;
          return root.querySelector(':scope > .editor-block-deferred') === null && getComputedStyle(root.lastElementChild!).opacity === '1';
        }),
      'every paragraph back',
      20_000
    );
  });

  it('keeps the caret line in the middle in typewriter mode at the end of a long chapter just opened', { timeout: 120_000 }, async () => {
    await openPrepared(LONG_CHAPTER, { ...SETTINGS, typewriterMode: true });
    await clickText(app, 120, 10);
    await app.keys(['Control', 'End']);
    const offsets = [await settledOffsetFromMiddle(app)];
    for (let line = 1; line <= 5; line += 1) {
      await app.keys(['Enter']);
      offsets.push(await settledOffsetFromMiddle(app));
      await typeText(app, `Line ${line}`);
      offsets.push(await settledOffsetFromMiddle(app));
    }
    expect(offsets.filter((offset) => Math.abs(offset) > 3)).toEqual([]);
    await barOnCaret(app);
    await keepScreenshot(app, 'caret-typewriter-long-chapter');
  });

  it('with typewriter mode off keeps the caret clear of the bottom edge while typing', async () => {
    await openPrepared(PARAGRAPHS, SETTINGS);
    const frame = async () =>
      app.execute(() => {
        const root = document.querySelector('[contenteditable="true"]') as HTMLElement;
        const scroller = root.parentElement!.getBoundingClientRect();
        const line = document.getSelection()!.getRangeAt(0).getClientRects()[0];
        return { scrollerTop: scroller.top, scrollerBottom: scroller.bottom, caretTop: line?.top, caretBottom: line?.bottom, height: line?.height };
      });
    // From the top of the chapter, a click on the last line in view, with text below it: typing
    // there scrolls two caret heights of room in.
    await clickText(app, 120, 10);
    await app.keys(['Control', 'Home']);
    const visibleHeight = await app.execute(
      () => document.querySelector('[contenteditable="true"]')!.parentElement!.getBoundingClientRect().height
    );
    await clickText(app, 200, visibleHeight - 12);
    const clicked = await frame();
    expect(clicked.scrollerBottom - clicked.caretBottom!).toBeLessThan(2 * clicked.height!);
    await app.keys(['x']);
    await until(async () => {
      const now = await frame();
      return now.scrollerBottom - now.caretBottom! >= 2 * now.height! - 1;
    }, 'two caret heights of room below the caret');
    // Typing on past the end of the chapter: the caret line stays in view.
    await app.keys(['Control', 'End']);
    for (let line = 1; line <= 30; line += 1) {
      await app.keys(['Enter']);
      await typeText(app, `More ${line}`);
      const now = await frame();
      expect(now.caretBottom!).toBeLessThanOrEqual(now.scrollerBottom);
      expect(now.caretTop!).toBeGreaterThanOrEqual(now.scrollerTop);
    }
  });
});

describe('the animated caret when the system asks for reduced motion', () => {
  let driver: ChildProcess | undefined;
  let app: App;
  let folder: string;

  beforeAll(async () => {
    // WebKitGTK answers prefers-reduced-motion from GTK's animation setting.
    folder = scratchFolder('reduced-motion');
    mkdirSync(join(folder, 'config', 'gtk-3.0'), { recursive: true });
    writeFileSync(join(folder, 'config', 'gtk-3.0', 'settings.ini'), '[Settings]\ngtk-enable-animations=false\n');
    const started = await startDriver(join(folder, 'data'), { XDG_CONFIG_HOME: join(folder, 'config') });
    driver = started.driver;
    app = await launchApp(started.port);
    await newWorkspaceFromWelcome(app, join(folder, 'reduced.quor'));
  });

  afterAll(async () => {
    await app?.deleteSession();
    driver?.kill('SIGTERM');
    if (folder) await removeFolder(folder);
  });

  it('shows the native caret and never draws the overlay', async () => {
    expect(await app.execute(() => matchMedia('(prefers-reduced-motion: reduce)').matches)).toBe(true);
    // The welcome dialog may still be fading out over the text: click until the text has the focus.
    await until(async () => {
      await clickText(app, 120, 10);
      return app.execute(() => document.activeElement?.getAttribute('contenteditable') === 'true');
    }, 'the text to take the focus');
    await typeText(app, 'Quiet');
    await waitForEditorText(app, 'Quiet');
    const view = await caretView(app);
    expect(view.caret).not.toBeNull();
    expect(view.rootClasses).not.toContain('custom-caret-enabled');
    expect(view.caretColor).not.toBe(TRANSPARENT);
    expect(view.opacity).toBe('0');
    expect(await app.execute(() => getComputedStyle(document.querySelector('.animated-caret-overlay')!).display)).toBe('none');
  });
});
