import { registerRichText } from '@lexical/rich-text';
import {
  $createParagraphNode,
  $createTextNode,
  $getRoot,
  createEditor,
  DELETE_CHARACTER_COMMAND,
  type LexicalEditor,
  REDO_COMMAND,
  SKIP_DOM_SELECTION_TAG,
  type TextNode,
  UNDO_COMMAND
} from 'lexical';
import { flushSync, mount, unmount } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import AnimatedCaret from '../../../ui/editor/animated-caret.svelte';

// happy-dom lays nothing out: the caret's line rectangle is given by the test.
let caretLeft = 100;
const caretRect = () => ({ left: caretLeft, right: caretLeft, top: 40, bottom: 60, width: 0, height: 20, x: caretLeft, y: 40 });

// The bar is 2.5 px wide around the caret, snapped to device pixels (ratio 1 here): 100 gives 99.

/** A stand-in for the system's reduced-motion preference that the test can switch. */
class ReducedMotion extends EventTarget {
  constructor(public matches: boolean) {
    super();
  }
  set(matches: boolean): void {
    this.matches = matches;
    this.dispatchEvent(Object.assign(new Event('change'), { matches }));
  }
}

let editor: LexicalEditor;
let root: HTMLElement;
let wrapper: HTMLElement;
let preference: ReducedMotion;
let unregisterRichText: () => void;
let caret: Record<string, unknown> | null = null;
// happy-dom reports a selection change in the middle of the framework's update: keep the DOM's selection out of it.
const QUIET = { discrete: true, tag: SKIP_DOM_SELECTION_TAG } as const;

function polygon(): SVGPolygonElement {
  return document.querySelector('.animated-caret-overlay polygon') as SVGPolygonElement;
}

function frames(count = 1): void {
  for (let i = 0; i < count; i++) vi.advanceTimersByTime(16);
}

/** The x of the bar's left edge as drawn. */
function drawnLeft(): number {
  return Number(polygon().getAttribute('points')!.split(' ')[0].split(',')[0]);
}

function moveCaretTo(left: number, offset: number): void {
  caretLeft = left;
  editor.update(() => $getRoot().getFirstDescendant<TextNode>()!.select(offset, offset), QUIET);
}

function mountCaret(reduced = false) {
  preference = new ReducedMotion(reduced);
  vi.spyOn(window, 'matchMedia').mockReturnValue(preference as unknown as MediaQueryList);
  caret = mount(AnimatedCaret, { target: document.body, props: { editor, containerEl: wrapper } });
  flushSync();
  root.dispatchEvent(new FocusEvent('focusin'));
}

function unmountCaret(): void {
  if (caret) unmount(caret);
  caret = null;
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame', 'setTimeout', 'clearTimeout', 'performance'] });
  // Deleting by key asks the web view to extend the selection; happy-dom cannot, nor need it here.
  if (!('modify' in Selection.prototype)) Object.defineProperty(Selection.prototype, 'modify', { value() {}, configurable: true });
  vi.spyOn(Range.prototype, 'getClientRects').mockImplementation(
    () => [caretRect()] as unknown as DOMRectList
  );
  wrapper = document.createElement('div');
  const scroller = document.createElement('div');
  root = document.createElement('div');
  root.contentEditable = 'true';
  scroller.append(root);
  wrapper.append(scroller);
  document.body.append(wrapper);
  editor = createEditor({ namespace: 'test', onError: (error) => { throw error; } });
  editor.setRootElement(root);
  unregisterRichText = registerRichText(editor);
  caretLeft = 100;
  editor.update(
    () => {
      const text = $createTextNode('Hello world');
      $getRoot().append($createParagraphNode().append(text));
      text.select(0, 0);
    },
    QUIET
  );
});

afterEach(() => {
  unmountCaret();
  document.body.innerHTML = '';
  unregisterRichText();
  editor.setRootElement(null);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('the animated caret in the editor', () => {
  it('takes its first place at once, then glides to a clicked place at 0.6 and rests at 1', () => {
    mountCaret();
    frames(2);
    expect(root.classList.contains('custom-caret-enabled')).toBe(true);
    expect(drawnLeft()).toBe(99);
    expect(polygon().getAttribute('opacity')).toBe('1');
    moveCaretTo(300, 6);
    frames(2);
    expect(drawnLeft()).toBeGreaterThan(99);
    expect(drawnLeft()).toBeLessThan(299);
    expect(polygon().getAttribute('opacity')).toBe('0.6');
    frames(60);
    expect(drawnLeft()).toBeCloseTo(299, 1);
    expect(polygon().getAttribute('opacity')).toBe('1');
  });

  it.each([
    ['typing', () => root.dispatchEvent(new InputEvent('beforeinput', { inputType: 'insertText', data: 'x' }))],
    ['deleting by key', () => editor.dispatchCommand(DELETE_CHARACTER_COMMAND, true)],
    ['undo', () => editor.dispatchCommand(UNDO_COMMAND, undefined)],
    ['redo', () => editor.dispatchCommand(REDO_COMMAND, undefined)]
  ])('jumps to the new place after %s, also while the bar is breathing', (_label, edit) => {
    mountCaret();
    frames(80);
    edit();
    moveCaretTo(300, 6);
    frames(1);
    expect(drawnLeft()).toBe(299);
  });

  it('leaves the polygon alone while the bar rests at full opacity, and redraws it once it breathes', () => {
    mountCaret();
    frames(2);
    root.dispatchEvent(new InputEvent('beforeinput', { inputType: 'insertText', data: 'x' }));
    moveCaretTo(300, 6);
    frames(1);
    const observer = new MutationObserver(() => {});
    observer.observe(polygon(), { attributes: true });
    const writes = () => observer.takeRecords().map((record) => record.attributeName);
    frames(25);
    expect(writes()).toEqual([]);
    frames(10);
    const breathing = writes();
    expect(breathing.length).toBeGreaterThan(0);
    expect(new Set(breathing)).toEqual(new Set(['opacity']));
  });

  it('measures at most once per frame however many updates arrive', () => {
    mountCaret();
    frames(3);
    const reads = vi.mocked(Range.prototype.getClientRects);
    reads.mockClear();
    for (const offset of [1, 2, 3, 4, 5]) moveCaretTo(100 + offset, offset);
    frames(1);
    expect(reads).toHaveBeenCalledTimes(1);
    frames(10);
    expect(reads).toHaveBeenCalledTimes(1);
  });

  it('hides the bar for a range selection', () => {
    mountCaret();
    frames(2);
    editor.update(() => $getRoot().getFirstDescendant<TextNode>()!.select(0, 5), QUIET);
    frames(2);
    expect(polygon().getAttribute('opacity')).toBe('0');
  });

  it('shows the native caret during a composition and jumps to the caret when it ends', () => {
    mountCaret();
    frames(2);
    root.dispatchEvent(new CompositionEvent('compositionstart'));
    expect(root.classList.contains('custom-caret-native')).toBe(true);
    expect(polygon().getAttribute('opacity')).toBe('0');
    moveCaretTo(300, 6);
    frames(3);
    expect(polygon().getAttribute('opacity')).toBe('0');
    root.dispatchEvent(new CompositionEvent('compositionend'));
    frames(1);
    expect(root.classList.contains('custom-caret-native')).toBe(false);
    expect(drawnLeft()).toBe(299);
    expect(polygon().getAttribute('opacity')).toBe('1');
  });

  it('leaves the native caret alone under reduced motion, and comes back when the preference is switched off', () => {
    mountCaret(true);
    frames(3);
    expect(root.classList.contains('custom-caret-enabled')).toBe(false);
    expect(polygon().getAttribute('opacity')).toBe('0');
    preference.set(false);
    frames(2);
    expect(root.classList.contains('custom-caret-enabled')).toBe(true);
    expect(drawnLeft()).toBe(99);
    expect(polygon().getAttribute('opacity')).toBe('1');
    preference.set(true);
    frames(2);
    expect(root.classList.contains('custom-caret-enabled')).toBe(false);
    expect(polygon().getAttribute('opacity')).toBe('0');
  });

  it('hides when the focus leaves the text or the editor stops accepting input', () => {
    mountCaret();
    frames(2);
    root.dispatchEvent(new FocusEvent('focusout'));
    frames(2);
    expect(polygon().getAttribute('opacity')).toBe('0');
    root.dispatchEvent(new FocusEvent('focusin'));
    frames(2);
    expect(polygon().getAttribute('opacity')).toBe('1');
    editor.setEditable(false);
    frames(2);
    expect(polygon().getAttribute('opacity')).toBe('0');
  });

  it('gives the native caret back and stops drawing when removed', () => {
    mountCaret();
    frames(2);
    root.dispatchEvent(new CompositionEvent('compositionstart'));
    unmountCaret();
    expect(root.className).toBe('');
    expect(vi.getTimerCount()).toBe(0);
    moveCaretTo(300, 6);
    frames(2);
    expect(vi.getTimerCount()).toBe(0);
  });
});
