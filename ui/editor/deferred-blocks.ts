/**
 * A long chapter shows at once: a load lays out only the blocks down to a few screens below the
 * view and leaves the rest out of the layout, to be put back from the top down, a few at a time,
 * in the frames that follow. The blocks left out are one run between those shown at the top and
 * the chapter's last block, which stays in: with the text's end left out, every key press costs
 * time in proportion to the text left out (WebKit searches it for a caret position at the end),
 * and typing crawls. The run lies below the view, so nothing above or around the view moves when
 * it comes back: the caret, the typewriter centring and the scroll position always measure final
 * layout. Whatever could take the caret or the view past the top part first brings back the rest:
 * the keys that go to the end, a page on or select all, a caret moving down from the last block
 * of the top part or landing in the last block, and a scroll near the end of what is shown.
 * Putting blocks back makes slower frames, so it waits while the user types or clicks.
 */
import {
  COMMAND_PRIORITY_EDITOR,
  createCommand,
  type LexicalCommand,
  type LexicalEditor
} from 'lexical';
import { mergeRegister } from '@lexical/utils';
import { LOAD_TAG } from './session';

/** Left out of the layout until it is put back. */
export const DEFERRED_CLASS = 'editor-block-deferred';
/** The last block while others wait: laid out, but not drawn, so that a fast scroll never shows it under the top part. */
export const LAST_WAITING_CLASS = 'editor-block-last-waiting';
/** View heights kept shown below the view while blocks wait. */
const SCREENS_BELOW = 2;
/** Blocks put back between two checks of the time. */
const BATCH = 8;
/** Time one frame may spend putting blocks back. */
const STEP_BUDGET_MS = 8;
/** Frames without a key press or a click before blocks are put back again (about half a second). */
export const QUIET_FRAMES = 30;

/** Puts every block left out back at once, for what must measure or show a block further down. */
export const SHOW_ALL_BLOCKS_COMMAND: LexicalCommand<void> = createCommand('SHOW_ALL_BLOCKS_COMMAND');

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
  let quietFramesLeft = 0;

  const firstDeferred = () => root.querySelector(`:scope > .${DEFERRED_CLASS}`);

  const isDeferred = (block: Element | null | undefined) => block?.classList.contains(DEFERRED_CLASS) ?? false;

  const showLast = () => root.querySelector(`:scope > .${LAST_WAITING_CLASS}`)?.classList.remove(LAST_WAITING_CLASS);

  /** Puts back up to `count` blocks from the first left out; answers whether any remain. */
  function showNext(count: number): boolean {
    let block = firstDeferred();
    for (let i = 0; i < count && isDeferred(block); i += 1) {
      const next = block!.nextElementSibling;
      block!.classList.remove(DEFERRED_CLASS);
      block = next;
    }
    if (isDeferred(block)) return true;
    showLast();
    return false;
  }

  function showAll(): void {
    if (stepFrame !== null) cancelAnimationFrame(stepFrame);
    stepFrame = null;
    for (const block of root.querySelectorAll(`:scope > .${DEFERRED_CLASS}`)) block.classList.remove(DEFERRED_CLASS);
    showLast();
  }

  /** The bottom of the top part's last block, from the top of the view. */
  function shownBottom(): number {
    const first = firstDeferred();
    const last = first ? first.previousElementSibling : root.lastElementChild;
    if (!last) return 0;
    return last.getBoundingClientRect().bottom - scrollContainer.getBoundingClientRect().top;
  }

  /** Puts blocks back until those shown reach `screens` view heights below the view. */
  function showDownTo(screens: number): void {
    const height = scrollContainer.clientHeight;
    while (shownBottom() < (1 + screens) * height && showNext(BATCH));
  }

  function step(): void {
    stepFrame = null;
    if (quietFramesLeft > 0) {
      quietFramesLeft -= 1;
      stepFrame = requestAnimationFrame(step);
      return;
    }
    const started = performance.now();
    let remaining = true;
    while (remaining && performance.now() - started < STEP_BUDGET_MS) {
      remaining = showNext(BATCH);
      // Laid out now, through the last block, so the time spent counts towards this frame's share.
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

  /** A load replaced every block: all but those that fill the view, and the last, wait. */
  function deferAfterLoad(): void {
    quietFramesLeft = 0;
    for (const block of root.children) if (block !== root.lastElementChild) block.classList.add(DEFERRED_CLASS);
    showDownTo(0);
    if (firstDeferred()) root.lastElementChild?.classList.add(LAST_WAITING_CLASS);
    scheduleAfterDrawn();
  }

  const caretBlock = () => blockOf(root, document.getSelection()?.focusNode ?? null);

  /** Whether the caret is in a block left out, `first` being the first of them, or in a block after them. */
  function caretPastTopPart(first: Element): boolean {
    const caret = caretBlock();
    return caret !== null && (caret === first || Boolean(first.compareDocumentPosition(caret) & Node.DOCUMENT_POSITION_FOLLOWING));
  }

  const unregister = mergeRegister(
    editor.registerUpdateListener(({ tags, dirtyElements }) => {
      if (tags.has(LOAD_TAG)) {
        deferAfterLoad();
        return;
      }
      const first = firstDeferred();
      if (!first) return;
      // A block an edit made right after one left out waits with it, so that the blocks left out
      // stay one run; the last block stays in.
      for (const key of dirtyElements.keys()) {
        const block = blockOf(root, editor.getElementByKey(key));
        if (block && block !== root.lastElementChild && !isDeferred(block) && isDeferred(block.previousElementSibling)) {
          block.classList.add(DEFERRED_CLASS);
        }
      }
      if (caretPastTopPart(first)) showAll();
    }),
    editor.registerCommand(
      SHOW_ALL_BLOCKS_COMMAND,
      () => {
        showAll();
        return true;
      },
      COMMAND_PRIORITY_EDITOR
    )
  );
  // A plain listener, not a key-down command: a command priority of its own would cost the
  // editor a whole update, a copy of all its nodes, on every key press.
  const onKeyDown = (event: KeyboardEvent) => {
    const first = firstDeferred();
    if (!first) return;
    quietFramesLeft = QUIET_FRAMES;
    if (jumpsAhead(event) || (movesOn(event) && caretBlock()?.nextElementSibling === first)) showAll();
  };
  const onScroll = () => {
    if (firstDeferred()) showDownTo(SCREENS_BELOW);
  };
  const onPointerDown = () => {
    if (firstDeferred()) quietFramesLeft = QUIET_FRAMES;
  };
  root.addEventListener('keydown', onKeyDown, { capture: true });
  scrollContainer.addEventListener('scroll', onScroll, { passive: true });
  // Any click in the window: a menu or a sheet opening wants its frames as much as typing does.
  window.addEventListener('pointerdown', onPointerDown, { capture: true, passive: true });

  return () => {
    unregister();
    root.removeEventListener('keydown', onKeyDown, { capture: true });
    scrollContainer.removeEventListener('scroll', onScroll);
    window.removeEventListener('pointerdown', onPointerDown, { capture: true });
    showAll();
  };
}
