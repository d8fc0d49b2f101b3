/**
 * The editor's own scrolling: typewriter mode keeps the caret line in the middle, otherwise typing
 * keeps it clear of the edges; a scroll by anyone but the centring marks the wrapper `is-scrolling`.
 */
import type { LexicalEditor } from 'lexical';

/** Offsets smaller than this are left alone, so that line-height differences do not shake the text. */
export const CENTER_DEAD_ZONE = 2;
/** How long a smooth centring scroll's events count as the program's own. */
export const SMOOTH_CENTER_MS = 300;
/** Quiet after the last scroll event before `is-scrolling` goes. */
export const SCROLL_STATE_MS = 150;
export const SCROLLING_CLASS = 'is-scrolling';

export interface ScrollingElements {
  root: HTMLElement;
  scrollContainer: HTMLElement;
  wrapper: HTMLElement;
}

interface VerticalRect {
  top: number;
  bottom: number;
  height: number;
}

/** How far the caret line's middle lies below the scroll container's middle (negative: above). */
export function offsetFromMiddle(caret: VerticalRect, containerTop: number, containerClientHeight: number): number {
  if (caret.height === 0) return 0;
  return caret.top + caret.height / 2 - containerTop - containerClientHeight / 2;
}

/** The scroll that leaves two caret heights between the caret line and the container's edges. */
export function keepVisibleScroll(caret: VerticalRect, container: { top: number; bottom: number }): number {
  if (caret.height === 0) return 0;
  const margin = 2 * caret.height;
  if (caret.bottom > container.bottom - margin) return caret.bottom - container.bottom + margin;
  if (caret.top < container.top + margin) return -(container.top + margin - caret.top);
  return 0;
}

/**
 * The line box of the document's collapsed caret inside `root`, as drawn now. A caret between
 * elements (an empty paragraph holds only a line break) has no box of its own; the node beside it
 * gives its line.
 */
export function documentCaretRect(root: HTMLElement): DOMRect | null {
  const selection = document.getSelection();
  if (!selection || selection.rangeCount === 0 || !selection.isCollapsed) return null;
  const range = selection.getRangeAt(0);
  // A caret in another field of the page says nothing about where the text should scroll.
  if (!root.contains(range.startContainer)) return null;
  const rect = range.getBoundingClientRect();
  if (rect.height > 0) return rect;
  const { startContainer: node, startOffset: offset } = range;
  if (node.nodeType !== Node.ELEMENT_NODE) return null;
  const neighbour = node.childNodes[offset] ?? node.childNodes[offset - 1];
  if (!neighbour) return null;
  const probe = document.createRange();
  probe.selectNode(neighbour);
  const rects = probe.getClientRects();
  const line = node.childNodes[offset] ? rects[0] : rects[rects.length - 1];
  return line && line.height > 0 ? line : null;
}

/** Whether an input of this type is typing (Enter and Shift+Enter are not). */
export function isTypingInput(inputType: string): boolean {
  return (
    (inputType.startsWith('insert') || inputType.startsWith('delete')) &&
    inputType !== 'insertParagraph' &&
    inputType !== 'insertLineBreak'
  );
}

/**
 * Registers the typed flag on `root`, the scroll-state class on `wrapper`, and after each change of
 * the editor centring (typewriter mode) or keeping the caret visible (after typing). The returned
 * cleanup removes the listeners and cancels pending frames and timers.
 */
export function registerEditorScrolling(
  editor: LexicalEditor,
  { root, scrollContainer, wrapper }: ScrollingElements,
  typewriterMode: () => boolean
): () => void {
  let typed = false;
  let programmaticScroll = false;
  let stepFrame: number | null = null;
  let pendingStep: 'center' | 'keep' = 'center';
  let ownScrollEnd: { frame?: number; timer?: ReturnType<typeof setTimeout> } = {};
  let scrollStateTimer: ReturnType<typeof setTimeout> | null = null;

  function endOwnScroll(): void {
    if (ownScrollEnd.frame !== undefined) cancelAnimationFrame(ownScrollEnd.frame);
    if (ownScrollEnd.timer !== undefined) clearTimeout(ownScrollEnd.timer);
    ownScrollEnd = {};
  }

  function centerCaret(behavior: 'smooth' | 'instant'): void {
    const caret = documentCaretRect(root);
    if (!caret) return;
    const offset = offsetFromMiddle(caret, scrollContainer.getBoundingClientRect().top, scrollContainer.clientHeight);
    if (Math.abs(offset) < CENTER_DEAD_ZONE) return;
    endOwnScroll();
    programmaticScroll = true;
    scrollContainer.scrollTo({ top: scrollContainer.scrollTop + offset, behavior });
    const clear = () => {
      ownScrollEnd = {};
      programmaticScroll = false;
    };
    // An instant scroll reports its scroll event before the next frame's callbacks, later than a
    // zero timer would fire; so its flag is cleared on that frame.
    if (behavior === 'smooth') ownScrollEnd = { timer: setTimeout(clear, SMOOTH_CENTER_MS) };
    else ownScrollEnd = { frame: requestAnimationFrame(clear) };
  }

  function keepCaretVisible(): void {
    const caret = documentCaretRect(root);
    if (!caret) return;
    const delta = keepVisibleScroll(caret, scrollContainer.getBoundingClientRect());
    if (delta !== 0) scrollContainer.scrollBy({ top: delta, behavior: 'smooth' });
  }

  function runStep(): void {
    stepFrame = null;
    if (pendingStep === 'center') centerCaret(typed ? 'smooth' : 'instant');
    else keepCaretVisible();
    typed = false;
  }

  const onBeforeInput = (event: InputEvent) => {
    typed = isTypingInput(event.inputType);
  };

  const onScroll = () => {
    if (programmaticScroll) return;
    wrapper.classList.add(SCROLLING_CLASS);
    if (scrollStateTimer !== null) clearTimeout(scrollStateTimer);
    scrollStateTimer = setTimeout(() => {
      scrollStateTimer = null;
      wrapper.classList.remove(SCROLLING_CLASS);
    }, SCROLL_STATE_MS);
  };

  // WebKitGTK leaves a container that the wheel has scrolled once at its old position when the
  // text below shrinks (the typewriter padding goes, a shorter chapter loads), showing nothing
  // and taking clicks there; the position is put back within the text.
  const clampScroll = new ResizeObserver(() => {
    const bottom = scrollContainer.scrollHeight - scrollContainer.clientHeight;
    if (scrollContainer.scrollTop > bottom) scrollContainer.scrollTop = bottom;
  });
  clampScroll.observe(root, { box: 'border-box' });

  // Capture, so the flag is set before the framework's own listener commits the change.
  root.addEventListener('beforeinput', onBeforeInput, { capture: true });
  scrollContainer.addEventListener('scroll', onScroll, { passive: true });
  const unregisterUpdate = editor.registerUpdateListener(() => {
    if (typewriterMode()) pendingStep = 'center';
    else if (typed) pendingStep = 'keep';
    else return;
    if (stepFrame === null) stepFrame = requestAnimationFrame(runStep);
  });

  return () => {
    clampScroll.disconnect();
    unregisterUpdate();
    root.removeEventListener('beforeinput', onBeforeInput, { capture: true });
    scrollContainer.removeEventListener('scroll', onScroll);
    if (stepFrame !== null) cancelAnimationFrame(stepFrame);
    if (scrollStateTimer !== null) clearTimeout(scrollStateTimer);
    endOwnScroll();
    wrapper.classList.remove(SCROLLING_CLASS);
  };
}
