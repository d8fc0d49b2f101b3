import { registerRichText } from '@lexical/rich-text';
import { $createParagraphNode, $createTextNode, $getRoot, createEditor, type LexicalEditor, SKIP_DOM_SELECTION_TAG, type TextNode } from 'lexical';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { isTypingInput, keepVisibleScroll, offsetFromMiddle, registerEditorScrolling } from '../../../ui/editor/scrolling';

describe('the caret offset from the middle', () => {
  it.each([
    ['below the middle', 430, 20, 40],
    ['above the middle', 200, 20, -190],
    ['exactly in the middle', 390, 20, 0],
    ['without a height', 430, 0, 0]
  ])('is measured from the line centre when %s', (_label, top, height, expected) => {
    // Scroll container from y = 100, 600 high: its middle is at 400.
    expect(offsetFromMiddle({ top, bottom: top + height, height }, 100, 600)).toBe(expected);
  });
});

describe('keeping the caret visible', () => {
  const container = { top: 100, bottom: 700 };
  it.each([
    ['near the bottom edge', 670, 30],
    ['two caret heights above the bottom', 640, 0],
    ['near the top edge', 110, -30],
    ['two caret heights below the top', 140, 0],
    ['in the middle', 400, 0]
  ])('scrolls by the missing margin when the caret is %s', (_label, top, expected) => {
    expect(keepVisibleScroll({ top, bottom: top + 20, height: 20 }, container)).toBe(expected);
  });
});

describe('the typed flag', () => {
  it.each([
    ['insertText', true],
    ['insertFromPaste', true],
    ['deleteContentBackward', true],
    ['insertParagraph', false],
    ['insertLineBreak', false],
    ['historyUndo', false],
    ['formatBold', false]
  ])('is %s: %s', (inputType, expected) => {
    expect(isTypingInput(inputType)).toBe(expected);
  });
});

describe('the editor scrolling itself', () => {
  let editor: LexicalEditor;
  let root: HTMLElement;
  let scroller: HTMLElement;
  let wrapper: HTMLElement;
  let typewriter: boolean;
  let unregister: () => void;
  let caretTop: number;
  const scrollTo = vi.fn();
  const scrollBy = vi.fn();

  const frame = () => vi.advanceTimersByTime(16);
  const scrolling = () => wrapper.classList.contains('is-scrolling');
  const input = (inputType: string) => root.dispatchEvent(new InputEvent('beforeinput', { inputType }));
  /** A committed change of the editor, as after every key. */
  const change = () =>
    editor.update(() => $getRoot().getFirstDescendant<TextNode>()!.select(1, 1), { discrete: true, tag: SKIP_DOM_SELECTION_TAG });

  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame', 'setTimeout', 'clearTimeout'] });
    wrapper = document.createElement('div');
    scroller = document.createElement('div');
    root = document.createElement('div');
    root.contentEditable = 'true';
    scroller.append(root);
    wrapper.append(scroller);
    document.body.append(wrapper);
    // happy-dom lays nothing out: the scroll container spans y 100 to 700, the caret line is 20 high.
    scroller.getBoundingClientRect = () => DOMRect.fromRect({ x: 0, y: 100, width: 500, height: 600 });
    Object.defineProperty(scroller, 'clientHeight', { value: 600 });
    Object.assign(scroller, { scrollTo, scrollBy });
    caretTop = 430;
    vi.spyOn(Range.prototype, 'getBoundingClientRect').mockImplementation(() =>
      DOMRect.fromRect({ x: 50, y: caretTop, width: 0, height: 20 })
    );
    editor = createEditor({ namespace: 'test', onError: (error) => { throw error; } });
    editor.setRootElement(root);
    registerRichText(editor);
    editor.update(() => $getRoot().append($createParagraphNode().append($createTextNode('Hello'))), { discrete: true });
    document.getSelection()!.collapse(root.querySelector('span')!.firstChild!, 2);
    typewriter = true;
    unregister = registerEditorScrolling(editor, { root, scrollContainer: scroller, wrapper }, () => typewriter);
  });

  afterEach(() => {
    unregister();
    editor.setRootElement(null);
    document.body.innerHTML = '';
    scrollTo.mockReset();
    scrollBy.mockReset();
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  describe('in typewriter mode', () => {
    it.each([
      ['a caret move', null, 430, { top: 40, behavior: 'instant' }],
      ['typing', 'insertText', 430, { top: 40, behavior: 'smooth' }],
      ['deleting', 'deleteContentBackward', 200, { top: -190, behavior: 'smooth' }],
      ['Enter', 'insertParagraph', 430, { top: 40, behavior: 'instant' }],
      ['a caret 2.5 px off the middle', null, 392.5, { top: 2.5, behavior: 'instant' }]
    ])('centres the caret line on the next frame after %s', (_label, inputType, top, expected) => {
      caretTop = top;
      if (inputType) input(inputType);
      change();
      expect(scrollTo).not.toHaveBeenCalled();
      frame();
      expect(scrollTo.mock.calls).toEqual([[expected]]);
    });

    it('leaves a caret 1.5 px off the middle where it is', () => {
      caretTop = 391.5;
      input('insertText');
      change();
      frame();
      expect(scrollTo).not.toHaveBeenCalled();
    });

    it('centres once for several changes within a frame, smoothly if any of them was typed', () => {
      input('insertText');
      change();
      change();
      change();
      frame();
      expect(scrollTo.mock.calls).toEqual([[{ top: 40, behavior: 'smooth' }]]);
    });

    it('ignores a document caret that lies outside the text', () => {
      document.getSelection()!.collapse(document.body, 0);
      change();
      frame();
      expect(scrollTo).not.toHaveBeenCalled();
    });

    it('does not mark its own instant scroll, whose event arrives just before the next frame', () => {
      change();
      frame();
      scroller.dispatchEvent(new Event('scroll'));
      expect(scrolling()).toBe(false);
      frame();
      scroller.dispatchEvent(new Event('scroll'));
      expect(scrolling()).toBe(true);
    });

    it('does not mark its own smooth scroll for 300 ms', () => {
      input('insertText');
      change();
      frame();
      vi.advanceTimersByTime(280);
      scroller.dispatchEvent(new Event('scroll'));
      expect(scrolling()).toBe(false);
      vi.advanceTimersByTime(20);
      scroller.dispatchEvent(new Event('scroll'));
      expect(scrolling()).toBe(true);
    });
  });

  describe('with typewriter mode off', () => {
    beforeEach(() => {
      typewriter = false;
    });

    it.each([
      ['near the bottom edge', 670, [[{ top: 30, behavior: 'smooth' }]]],
      ['near the top edge', 110, [[{ top: -30, behavior: 'smooth' }]]],
      ['well inside', 400, []]
    ])('after typing keeps two caret heights free when the caret is %s', (_label, top, expected) => {
      caretTop = top;
      input('insertText');
      change();
      frame();
      expect(scrollBy.mock.calls).toEqual(expected);
      expect(scrollTo).not.toHaveBeenCalled();
    });

    it.each([
      ['a caret move', null],
      ['Enter', 'insertParagraph']
    ])('does not scroll after %s', (_label, inputType) => {
      caretTop = 690;
      if (inputType) input(inputType);
      change();
      frame();
      expect(scrollBy).not.toHaveBeenCalled();
    });
  });

  it('marks the wrapper while the user scrolls, until 150 ms after the last scroll event', () => {
    scroller.dispatchEvent(new Event('scroll'));
    expect(scrolling()).toBe(true);
    vi.advanceTimersByTime(100);
    scroller.dispatchEvent(new Event('scroll'));
    vi.advanceTimersByTime(149);
    expect(scrolling()).toBe(true);
    vi.advanceTimersByTime(1);
    expect(scrolling()).toBe(false);
  });

  it('removes its listeners, frames and timers with the cleanup', () => {
    scroller.dispatchEvent(new Event('scroll'));
    change();
    unregister();
    expect(scrolling()).toBe(false);
    expect(vi.getTimerCount()).toBe(0);
    scroller.dispatchEvent(new Event('scroll'));
    change();
    frame();
    expect(scrolling()).toBe(false);
    expect(scrollTo).not.toHaveBeenCalled();
    unregister = () => {};
  });
});
