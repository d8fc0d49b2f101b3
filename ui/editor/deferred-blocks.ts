/**
 * A long chapter shows at once: a load lays out only the blocks down to a few screens below the
 * view and leaves the rest out of the layout, to be put back from the top down, a few at a time,
 * in the frames that follow. Only blocks below every block shown are ever left out, so nothing
 * above or around the view moves when they come back: the caret, the typewriter centring and the
 * scroll position always measure final layout. Whatever could take the caret or the view past the
 * shown blocks first brings back the rest: the keys that go to the end, a page on or select all,
 * a caret moving down from the last shown block, and a scroll near the end of what is shown.
 */
import { KEY_DOWN_COMMAND, COMMAND_PRIORITY_CRITICAL, type LexicalEditor } from 'lexical';
import { mergeRegister } from '@lexical/utils';
import { LOAD_TAG } from './session';

/** Left out of the layout until it is put back. */
export const DEFERRED_CLASS = 'editor-block-deferred';
/** View heights kept shown below the view while blocks wait. */
const SCREENS_BELOW = 2;
/** Blocks put back between two checks of the time. */
const BATCH = 8;
/** Time one frame may spend putting blocks back. */
const STEP_BUDGET_MS = 8;

export interface DeferredView {
  root: HTMLElement;
  scrollContainer: HTMLElement;
}

/** The top-level block of `root` that holds `node`, or null. */
function blockOf(root: HTMLElement, node: Node | null): Element | null {
  let current = node instanceof Element ? node : (node?.parentElement ?? null);
  while (current && current.parentElement !== root) current = current.parentElement;
  return current;
}

/** Whether a key press can take the caret or the selection past the shown blocks in one go. */
function jumpsAhead(event: KeyboardEvent): boolean {
  const command = event.ctrlKey || event.metaKey;
  return event.key === 'PageDown' || (command && (event.key === 'End' || event.key.toLowerCase() === 'a'));
}

/** Whether a key press moves the caret down or on. */
function movesOn(event: KeyboardEvent): boolean {
  return event.key === 'ArrowDown' || event.key === 'ArrowRight' || event.key === 'End';
}

/** Registers the deferred showing of long chapters (see above). Returns the cleanup, which shows every block. */
export function registerDeferredBlocks(editor: LexicalEditor, { root, scrollContainer }: DeferredView): () => void {
  let stepFrame: number | null = null;

  const firstDeferred = () => root.querySelector(`:scope > .${DEFERRED_CLASS}`);

  /** Puts back up to `count` blocks from the first left out; answers whether any remain. */
  function showNext(count: number): boolean {
    let block = firstDeferred();
    for (let i = 0; i < count && block; i += 1) {
      const next = block.nextElementSibling;
      block.classList.remove(DEFERRED_CLASS);
      block = next;
    }
    return block !== null;
  }

  function showAll(): void {
    if (stepFrame !== null) cancelAnimationFrame(stepFrame);
    stepFrame = null;
    for (const block of root.querySelectorAll(`:scope > .${DEFERRED_CLASS}`)) block.classList.remove(DEFERRED_CLASS);
  }

  /** The bottom of the last block shown, from the top of the view. */
  function shownBottom(): number {
    const last = firstDeferred()?.previousElementSibling ?? root.lastElementChild;
    return (last?.getBoundingClientRect().bottom ?? 0) - scrollContainer.getBoundingClientRect().top;
  }

  /** Puts blocks back until those shown reach `screens` view heights below the view. */
  function showDownTo(screens: number): void {
    const height = scrollContainer.clientHeight;
    while (shownBottom() < (1 + screens) * height && showNext(BATCH));
  }

  function step(): void {
    stepFrame = null;
    const started = performance.now();
    let remaining = true;
    while (remaining && performance.now() - started < STEP_BUDGET_MS) {
      remaining = showNext(BATCH);
      // Laid out now, so the time spent counts towards this frame's share.
      void root.lastElementChild?.getBoundingClientRect();
    }
    if (remaining) stepFrame = requestAnimationFrame(step);
  }

  /** Starts putting the rest back once the frame showing the load has been drawn. */
  function scheduleAfterDrawn(): void {
    if (stepFrame !== null) cancelAnimationFrame(stepFrame);
    stepFrame = requestAnimationFrame(() => {
      const drawn = new MessageChannel();
      drawn.port1.onmessage = () => (stepFrame = requestAnimationFrame(step));
      drawn.port2.postMessage(null);
    });
  }

  /** A load replaced every block: all but those that fill the view wait. */
  function deferAfterLoad(): void {
    for (const block of root.children) block.classList.add(DEFERRED_CLASS);
    showDownTo(0);
    scheduleAfterDrawn();
  }

  const unregister = mergeRegister(
    editor.registerUpdateListener(({ tags, dirtyElements }) => {
      if (tags.has(LOAD_TAG)) {
        deferAfterLoad();
        return;
      }
      if (!firstDeferred()) return;
      // A block an edit made right after one left out waits with it, so that only blocks
      // below every shown one are ever left out.
      for (const key of dirtyElements.keys()) {
        const block = blockOf(root, editor.getElementByKey(key));
        if (block && !block.classList.contains(DEFERRED_CLASS) && block.previousElementSibling?.classList.contains(DEFERRED_CLASS)) {
          block.classList.add(DEFERRED_CLASS);
        }
      }
      const caret = blockOf(root, document.getSelection()?.focusNode ?? null);
      if (caret?.classList.contains(DEFERRED_CLASS)) showAll();
    }),
    editor.registerCommand(
      KEY_DOWN_COMMAND,
      (event) => {
        if (!firstDeferred()) return false;
        const caret = blockOf(root, document.getSelection()?.focusNode ?? null);
        if (jumpsAhead(event) || (movesOn(event) && caret?.nextElementSibling === firstDeferred())) showAll();
        return false;
      },
      COMMAND_PRIORITY_CRITICAL
    )
  );
  const onScroll = () => {
    if (firstDeferred()) showDownTo(SCREENS_BELOW);
  };
  scrollContainer.addEventListener('scroll', onScroll, { passive: true });

  return () => {
    unregister();
    scrollContainer.removeEventListener('scroll', onScroll);
    showAll();
  };
}
