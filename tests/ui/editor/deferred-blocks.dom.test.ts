import { registerRichText } from '@lexical/rich-text';
import {
  $createParagraphNode,
  $createTextNode,
  $getRoot,
  createEditor,
  type ElementNode,
  type LexicalEditor,
  type TextNode
} from 'lexical';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DEFERRED_CLASS, LAST_WAITING_CLASS, QUIET_FRAMES, registerDeferredBlocks } from '../../../ui/editor/deferred-blocks';
import { LOAD_TAG } from '../../../ui/editor/session';

const BLOCK_HEIGHT = 100;
const VIEW_HEIGHT = 300;
const BLOCKS = 40;

describe('the blocks of a long chapter left out after a load', () => {
  let editor: LexicalEditor;
  let root: HTMLElement;
  let scroller: HTMLElement;
  let unregister: () => void;

  const deferred = () => Array.from(root.children, (block) => block.classList.contains(DEFERRED_CLASS));
  const shownCount = () => deferred().filter((left) => !left).length;
  const lastWaiting = () => root.lastElementChild!.classList.contains(LAST_WAITING_CLASS);
  /** The blocks shown above the first one left out. */
  const topCount = () => deferred().indexOf(true);
  /** Runs the callbacks of the frames to come, and what they post once drawn. */
  const frames = async (count: number) => {
    for (let i = 0; i < count; i += 1) {
      vi.advanceTimersByTime(16);
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
  };

  /** A load of `count` paragraphs, numbered from 1, as the editor's load does it. */
  function load(count: number): void {
    editor.update(
      () => {
        const top = $getRoot().clear();
        for (let i = 1; i <= count; i += 1) top.append($createParagraphNode().append($createTextNode(`${i}.`)));
      },
      { discrete: true, tag: LOAD_TAG }
    );
  }

  function caretIn(block: number): void {
    editor.update(() => $getRoot().getChildAtIndex<ElementNode>(block - 1)!.getFirstChild<TextNode>()!.select(1, 1), {
      discrete: true
    });
  }

  const press = (key: string, modifiers: KeyboardEventInit = {}) =>
    root.dispatchEvent(new KeyboardEvent('keydown', { key, ...modifiers, bubbles: true, cancelable: true }));

  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame'] });
    scroller = document.createElement('div');
    root = document.createElement('div');
    root.contentEditable = 'true';
    scroller.append(root);
    document.body.append(scroller);
    // happy-dom lays nothing out: blocks stack 100 px each, those left out take no room, and
    // the view at the top is 300 px high.
    Object.defineProperty(scroller, 'clientHeight', { value: VIEW_HEIGHT });
    scroller.getBoundingClientRect = () => DOMRect.fromRect({ x: 0, y: 0, width: 500, height: VIEW_HEIGHT });
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
      const blocks = Array.from(root.children).filter((block) => !block.classList.contains(DEFERRED_CLASS));
      const index = blocks.indexOf(this);
      return DOMRect.fromRect({ x: 0, y: index * BLOCK_HEIGHT, width: 500, height: index < 0 ? 0 : BLOCK_HEIGHT });
    });
    editor = createEditor({ namespace: 'test', onError: (error) => { throw error; } });
    editor.setRootElement(root);
    registerRichText(editor);
    unregister = registerDeferredBlocks(editor, { root, scrollContainer: scroller });
  });

  afterEach(() => {
    unregister();
    editor.setRootElement(null);
    document.body.innerHTML = '';
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it('shows at once only the blocks that fill the view and the last one, then the rest from the top down in the frames after', async () => {
    load(BLOCKS);
    const top = topCount();
    expect(top * BLOCK_HEIGHT).toBeGreaterThanOrEqual(VIEW_HEIGHT);
    expect(top).toBeLessThan(BLOCKS - 1);
    // One run waits, between the blocks at the top and the last block.
    expect(deferred()).toEqual(Array.from({ length: BLOCKS }, (_, i) => i >= top && i < BLOCKS - 1));
    expect(lastWaiting()).toBe(true);
    await frames(20);
    expect(shownCount()).toBe(BLOCKS);
    expect(lastWaiting()).toBe(false);
  });

  it.each([
    ['types', () => press('x')],
    ['clicks', () => document.body.dispatchEvent(new Event('pointerdown', { bubbles: true }))]
  ])('puts nothing back while the user %s, and the rest once they stop', async (_label, interact) => {
    load(BLOCKS);
    const top = topCount();
    caretIn(1);
    for (let i = 0; i < 4; i += 1) {
      interact();
      await frames(QUIET_FRAMES - 2);
    }
    expect(topCount()).toBe(top);
    await frames(QUIET_FRAMES + 20);
    expect(shownCount()).toBe(BLOCKS);
  });

  it.each([1, 2])('leaves nothing out, and draws every block, of a load of %i blocks that fit the view', (count) => {
    load(count);
    expect(shownCount()).toBe(count);
    expect(lastWaiting()).toBe(false);
  });

  it('leaves nothing out of a change other than a load', () => {
    editor.update(() => $getRoot().append($createParagraphNode().append($createTextNode('typed'))), { discrete: true });
    expect(deferred()).toEqual([false]);
  });

  it.each([
    ['Ctrl+End', 'End', { ctrlKey: true }],
    ['Ctrl+Shift+End', 'End', { ctrlKey: true, shiftKey: true }],
    ['PageDown', 'PageDown', {}],
    ['Ctrl+A', 'a', { ctrlKey: true }]
  ])('shows every block before %s acts', (_label, key, modifiers) => {
    load(BLOCKS);
    caretIn(1);
    press(key, modifiers);
    expect(shownCount()).toBe(BLOCKS);
  });

  it.each([
    ['ArrowDown', 'ArrowDown'],
    ['ArrowRight', 'ArrowRight'],
    ['End', 'End']
  ])('shows every block before %s moves the caret on from the last one shown at the top, and not from one above it', (_label, key) => {
    load(BLOCKS);
    const top = topCount();
    caretIn(top - 1);
    press(key);
    expect(topCount()).toBe(top);
    caretIn(top);
    press(key);
    expect(shownCount()).toBe(BLOCKS);
  });

  it('shows and draws every block when the caret lands in the last block', () => {
    load(BLOCKS);
    caretIn(BLOCKS);
    expect(shownCount()).toBe(BLOCKS);
    expect(lastWaiting()).toBe(false);
  });

  it('keeps a block made right after one left out with it, and the left-out blocks one run', () => {
    load(BLOCKS);
    const top = topCount();
    editor.update(
      () => {
        $getRoot().getChildAtIndex<ElementNode>(top + 1)!.insertAfter($createParagraphNode().append($createTextNode('inserted')));
        $getRoot().append($createParagraphNode().append($createTextNode('appended')));
      },
      { discrete: true }
    );
    const left = deferred();
    expect(root.children[top + 2].textContent).toBe('inserted');
    expect(left[top + 2]).toBe(true);
    expect(left.at(-1)).toBe(false);
    expect(left.slice(0, top).some(Boolean)).toBe(false);
    expect(left.slice(top, left.lastIndexOf(true) + 1).every(Boolean)).toBe(true);
  });

  it('shows every block with the cleanup', () => {
    load(BLOCKS);
    unregister();
    unregister = () => {};
    expect(shownCount()).toBe(BLOCKS);
  });
});
