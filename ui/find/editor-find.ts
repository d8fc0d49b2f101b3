/**
 * Find in the chapter editor. Matches are painted as highlights over the text (the CSS Custom
 * Highlight API), so finding changes neither the document nor its undo history; the current
 * match is painted apart. Only the matches in and near the view are painted: the web view's
 * work for highlights grows with their number, on every frame, typing included. The searches
 * run in the search worker: the whole chapter when the term or the chapter changes, and only the
 * blocks an edit touched after that, so the highlights follow the text as it is written.
 */
import {
  $createRangeSelection,
  $getNodeByKey,
  $getRoot,
  $getSelection,
  $isElementNode,
  $isLineBreakNode,
  $isRangeSelection,
  $isTabNode,
  $isTextNode,
  $parseSerializedNode,
  $setSelection,
  HISTORY_PUSH_TAG,
  SKIP_DOM_SELECTION_TAG,
  type ElementNode,
  type LexicalEditor,
  type LexicalNode,
  type NodeKey,
  type PointType
} from 'lexical';
import { DEFERRED_CLASS, LAST_WAITING_CLASS, SHOW_ALL_BLOCKS_COMMAND } from '../editor/deferred-blocks';
import { LOAD_TAG } from '../editor/session';
import { offsetFromMiddle } from '../editor/scrolling';
import { replaceInLeaves, type SerializedLeaf } from './blocks';
import type { ChapterFinder, FindState, MatchTarget } from './find-state.svelte';
import { BARRIER, SearchTooLong, type Edit, type FindQuery } from './query';
import { SearchDropped, SearchRunner } from './runner';
import { editsByText } from './search';

/** The highlights' names, styled in find.css. */
export const MATCH_HIGHLIGHT = 'find-match';
export const CURRENT_HIGHLIGHT = 'find-current';

/** Marks the editor updates that find makes itself: selecting a match is no move of the user's. */
const FIND_TAG = 'find';

export interface FindView {
  root: HTMLElement;
  scrollContainer: HTMLElement;
  /** The chapter whose text the editor holds now. */
  heldKey(): string;
  typewriterMode(): boolean;
}

/** One child of a block: where its text starts in the block's, and what it is. */
interface Leaf {
  key: NodeKey;
  start: number;
  length: number;
  kind: 'text' | 'break' | 'other';
}

interface Block {
  text: string;
  leaves: Leaf[];
  /** Start and end of each match, in pairs. */
  matches: number[];
  /** The drawn matches (empty ones draw nothing). */
  ranges: StaticRange[];
  /** The block lies in or near the view: its matches are drawn. */
  painted: boolean;
}

interface Place {
  key: NodeKey;
  start: number;
}

function $readBlock(node: LexicalNode): Pick<Block, 'text' | 'leaves'> {
  const leaves: Leaf[] = [];
  let text = '';
  if ($isElementNode(node)) {
    for (const child of node.getChildren()) {
      const part = $isLineBreakNode(child) ? '\n' : $isTextNode(child) ? child.getTextContent() : BARRIER;
      leaves.push({ key: child.getKey(), start: text.length, length: part.length, kind: $isLineBreakNode(child) ? 'break' : $isTextNode(child) ? 'text' : 'other' });
      text += part;
    }
  }
  return { text, leaves };
}

/** The leaf holding the character at `offset` (or, `atEnd`, the one before it); undefined past the text. */
function leafAt(leaves: readonly Leaf[], offset: number, atEnd: boolean): Leaf | undefined {
  return leaves.find((leaf) => (atEnd ? offset > leaf.start && offset <= leaf.start + leaf.length : offset >= leaf.start && offset < leaf.start + leaf.length));
}

/** The text node the framework draws a run's text in. */
function domText(element: HTMLElement | null): Text | null {
  let node: Node | null = element;
  while (node && node.nodeType !== Node.TEXT_NODE) node = node.firstChild;
  return node as Text | null;
}

/** Where the match starting at `start` lies in the block's pairs; -1 for none. */
function matchIndexAt(block: Block, start: number): number {
  for (let i = 0; i < block.matches.length; i += 2) if (block.matches[i] === start) return i;
  return -1;
}

/**
 * Registers find for the bar state `find`, whose finder it becomes. Answers the cleanup, which
 * removes the highlights and detaches it.
 */
export function registerFind(editor: LexicalEditor, find: FindState, view: FindView): () => void {
  const runner = new SearchRunner();
  const all = new Highlight();
  const current = new Highlight();
  current.priority = 1;
  CSS.highlights.set(MATCH_HIGHLIGHT, all);
  CSS.highlights.set(CURRENT_HIGHLIGHT, current);

  let query: FindQuery | null = null;
  const blocks = new Map<NodeKey, Block>();
  let order: NodeKey[] = [];
  /** Blocks edited since their last search. */
  const stale = new Set<NodeKey>();
  let refreshing = false;
  /** Raised for every search of the whole chapter; answers to older ones are dropped. */
  let generation = 0;
  let currentPlace: Place | null = null;
  /** After a replace, the current match is the first one from here. */
  let advanceFrom: Place | null = null;
  let target: MatchTarget | null = null;
  let capped = false;
  /** A search of the whole chapter is under way; steps asked for meanwhile wait for it. */
  let searching = false;
  let waitingSteps: (1 | -1)[] = [];
  /** `blocks` holds every block's text as it is now: kept so by the updates while a term is searched for. */
  let blocksCurrent = false;

  const editorFocused = () => document.activeElement === view.root;

  function readAll(): void {
    blocksCurrent = true;
    editor.getEditorState().read(() => {
      order = $getRoot().getChildrenKeys();
      const keep = new Set(order);
      for (const key of blocks.keys()) if (!keep.has(key)) dropBlock(key);
      for (const key of order) {
        const read = $readBlock($getNodeByKey(key)!);
        const known = blocks.get(key);
        if (known) Object.assign(known, read);
        else blocks.set(key, { ...read, matches: [], ranges: [], painted: false });
      }
    });
  }

  /**
   * Keeps of an edited block's drawn matches those that still point into its text, until its own
   * search answers: they are at most a few characters off, where removing them would flicker.
   */
  function keepValidRanges(block: Block): void {
    const valid = (node: Node, offset: number) => node.isConnected && offset <= (node.nodeType === Node.TEXT_NODE ? (node as Text).length : node.childNodes.length);
    block.ranges = block.ranges.filter((range) => {
      if (valid(range.startContainer, range.startOffset) && valid(range.endContainer, range.endOffset)) return true;
      all.delete(range);
      return false;
    });
  }

  function dropBlock(key: NodeKey): void {
    const block = blocks.get(key);
    if (!block) return;
    for (const range of block.ranges) all.delete(range);
    blocks.delete(key);
  }

  /** A static range over `start`..`end` of the block `key` as drawn now, or null where it cannot be drawn. */
  function staticRange(key: NodeKey, block: Block, start: number, end: number): StaticRange | null {
    const from = domPoint(key, block, start, false);
    const to = domPoint(key, block, end, true);
    if (!from || !to) return null;
    return new StaticRange({ startContainer: from[0], startOffset: from[1], endContainer: to[0], endOffset: to[1] });
  }

  function domPoint(key: NodeKey, block: Block, offset: number, atEnd: boolean): [Node, number] | null {
    const leaf = leafAt(block.leaves, offset, atEnd) ?? (atEnd ? undefined : leafAt(block.leaves, offset, true));
    const element = editor.getElementByKey(leaf?.key ?? key);
    if (!leaf || !element) return element ? [element, 0] : null;
    if (leaf.kind === 'text') {
      const text = domText(element);
      return text ? [text, Math.min(offset - leaf.start, text.length)] : null;
    }
    const parent = element.parentNode;
    if (!parent) return null;
    const index = Array.prototype.indexOf.call(parent.childNodes, element);
    return [parent, offset === leaf.start ? index : index + 1];
  }

  /** Draws the block's matches anew where it is painted; removes them where it is not. */
  function drawBlock(key: NodeKey, block: Block): void {
    for (const range of block.ranges) all.delete(range);
    block.ranges = [];
    if (!block.painted) return;
    for (let i = 0; i < block.matches.length; i += 2) {
      if (block.matches[i] === block.matches[i + 1]) continue;
      const range = staticRange(key, block, block.matches[i], block.matches[i + 1]);
      if (range) {
        block.ranges.push(range);
        all.add(range);
      }
    }
  }

  /** Whether the block's element lies within a view's height of the view `bounds`. */
  function nearView(key: NodeKey, bounds: DOMRect): boolean {
    const box = editor.getElementByKey(key)?.getBoundingClientRect();
    return box !== undefined && box.height > 0 && box.bottom >= bounds.top - bounds.height && box.top <= bounds.bottom + bounds.height;
  }

  /** Paints the matches of the blocks `keys` that lie in and near the view, and only those. */
  function paintNearView(keys: Iterable<NodeKey> = blocks.keys()): void {
    const bounds = view.scrollContainer.getBoundingClientRect();
    for (const key of keys) {
      const block = blocks.get(key);
      if (!block) continue;
      const near = block.matches.length > 0 && nearView(key, bounds);
      if (near === block.painted) continue;
      block.painted = near;
      drawBlock(key, block);
    }
  }

  let paintFrame: number | null = null;
  /** Paints the blocks near the view on the next frame: the view scrolled or changed size. */
  function paintSoon(): void {
    paintFrame ??= requestAnimationFrame(() => {
      paintFrame = null;
      if (query) paintNearView();
    });
  }

  /** Forgets every match; with `unpaint` the highlights go at once, else when the next search answers. */
  function forget(unpaint: boolean): void {
    generation += 1;
    if (unpaint) {
      all.clear();
      current.clear();
    }
    for (const block of blocks.values()) {
      block.matches = [];
      block.ranges = [];
      block.painted = false;
    }
    stale.clear();
    currentPlace = null;
    advanceFrom = null;
    capped = false;
    searching = false;
    waitingSteps = [];
  }

  function searchAll(): void {
    if (!query) return;
    forget(false);
    const started = generation;
    searching = true;
    if (!blocksCurrent) readAll();
    const keys = [...order];
    const texts = keys.map((key) => blocks.get(key)!.text);
    const asked = query;
    runner.run({ kind: 'texts', texts, query: asked }, true).then(
      ({ matches, capped: more }) => {
        if (started !== generation) return;
        searching = false;
        const found = new Map<NodeKey, number[]>();
        for (let i = 0; i < matches.length; i += 3) {
          const key = keys[matches[i]];
          let pairs = found.get(key);
          if (!pairs) found.set(key, (pairs = []));
          pairs.push(matches[i + 1], matches[i + 2]);
        }
        all.clear();
        keys.forEach((key, index) => {
          const block = blocks.get(key);
          // A block edited meanwhile waits for its own search.
          if (!block || block.text !== texts[index]) return;
          block.matches = found.get(key) ?? [];
          block.ranges = [];
          block.painted = false;
        });
        paintNearView();
        capped = more;
        settle(true);
        for (const direction of waitingSteps.splice(0)) finder.step(direction);
        refresh();
      },
      (error: unknown) => failed(started, error)
    );
  }

  /** Searches again the blocks edited since their last search. */
  function refresh(): void {
    if (refreshing || stale.size === 0 || !query) return;
    refreshing = true;
    const started = generation;
    const keys = [...stale];
    stale.clear();
    const texts = keys.map((key) => blocks.get(key)?.text ?? '');
    runner.run({ kind: 'texts', texts, query }).then(
      ({ matches }) => {
        refreshing = false;
        if (started !== generation) return;
        const found = keys.map((): number[] => []);
        for (let i = 0; i < matches.length; i += 3) found[matches[i]].push(matches[i + 1], matches[i + 2]);
        keys.forEach((key, index) => {
          const block = blocks.get(key);
          if (!block || block.text !== texts[index]) return;
          block.matches = found[index];
          drawBlock(key, block);
        });
        paintNearView(keys);
        settle(advanceFrom !== null);
        refresh();
      },
      (error: unknown) => {
        refreshing = false;
        failed(started, error);
      }
    );
  }

  function failed(started: number, error: unknown): void {
    if (error instanceof SearchDropped || started !== generation) return;
    forget(true);
    const problem = error instanceof SearchTooLong ? error.message : `The search failed: ${(error as Error).message ?? error}`;
    find.report({ count: 0, current: -1, capped: false, problem });
  }

  /** Where each block stands in the chapter, and the matches before it. */
  function* walk(): Generator<{ key: NodeKey; block: Block; before: number }> {
    let before = 0;
    for (const key of order) {
      const block = blocks.get(key);
      if (!block) continue;
      yield { key, block, before };
      before += block.matches.length / 2;
    }
  }

  /**
   * The first match starting at `place` or after it, round the end (from the start without a
   * place); null without matches. The place's own block comes last again, for the matches before it.
   */
  function firstFrom(place: Place | null): Place | null {
    const at = place ? order.indexOf(place.key) : -1;
    const from = Math.max(at, 0);
    for (let step = 0; step <= order.length && order.length > 0; step += 1) {
      const key = order[(from + step) % order.length];
      const matches = blocks.get(key)?.matches ?? [];
      for (let i = 0; i < matches.length; i += 2) {
        if (step === 0 && at >= 0 && matches[i] < place!.start) continue;
        return { key, start: matches[i] };
      }
    }
    return null;
  }

  /** The last match starting before `place`, round the start. */
  function lastBefore(place: Place): Place | null {
    const at = order.indexOf(place.key);
    const from = at >= 0 ? at : order.length - 1;
    for (let step = 0; step <= order.length && order.length > 0; step += 1) {
      const key = order[(((from - step) % order.length) + order.length) % order.length];
      const matches = blocks.get(key)?.matches ?? [];
      for (let i = matches.length - 2; i >= 0; i -= 2) {
        if (step === 0 && at >= 0 && matches[i] >= place.start) continue;
        return { key, start: matches[i] };
      }
    }
    return null;
  }

  /** The caret's place in the chapter: its block and offset there. */
  function caretPlace(edge: 'start' | 'end'): Place | null {
    return editor.getEditorState().read(() => {
      const selection = $getSelection();
      if (!$isRangeSelection(selection)) return null;
      const [first, last] = selection.isBackward() ? [selection.focus, selection.anchor] : [selection.anchor, selection.focus];
      return pointPlace(edge === 'start' ? first : last);
    });
  }

  function pointPlace(point: PointType): Place | null {
    const node = point.getNode();
    const top = node.getTopLevelElement();
    if (!top) return null;
    const block = blocks.get(top.getKey());
    if (!block) return null;
    if (point.type === 'text') {
      const leaf = block.leaves.find((l) => l.key === node.getKey());
      return { key: top.getKey(), start: (leaf?.start ?? 0) + point.offset };
    }
    const leaf = node === top ? block.leaves[point.offset] : undefined;
    return { key: top.getKey(), start: leaf ? leaf.start : node === top ? block.text.length : 0 };
  }

  /**
   * After new matches: the current match is kept, moved on from a replace, or found from the
   * caret or the target; with `reveal` it is scrolled into view when it moved.
   */
  function settle(reveal: boolean): void {
    let place: Place | null = null;
    if (target && target.chapterKey === view.heldKey()) {
      const key = order[target.block];
      const block = key ? blocks.get(key) : undefined;
      if (block && matchIndexAt(block, target.start) >= 0) place = { key, start: target.start };
      target = null;
      if (place) {
        setCurrent(place);
        selectInText(place, true);
        return;
      }
    }
    if (advanceFrom) {
      place = firstFrom(advanceFrom);
      if (place || stale.size === 0) advanceFrom = null;
    } else if (currentPlace && blocks.has(currentPlace.key)) {
      const block = blocks.get(currentPlace.key)!;
      place = matchIndexAt(block, currentPlace.start) >= 0 ? currentPlace : firstFrom(currentPlace);
    } else {
      place = firstFrom(caretPlace('start'));
    }
    setCurrent(place, reveal);
  }

  function setCurrent(place: Place | null, reveal = true): void {
    const moved = place?.key !== currentPlace?.key || place?.start !== currentPlace?.start;
    currentPlace = place;
    current.clear();
    let index = -1;
    let count = 0;
    for (const { key, block, before } of walk()) {
      count += block.matches.length / 2;
      if (place && key === place.key) {
        const at = matchIndexAt(block, place.start);
        if (at >= 0) {
          index = before + at / 2;
          const range = staticRange(key, block, place.start, block.matches[at + 1]);
          if (range) current.add(range);
        }
      }
    }
    find.report({ count, current: index, capped, problem: '' });
    if (place && reveal && moved) scrollIntoView(place);
  }

  function endOf(place: Place): number {
    const block = blocks.get(place.key);
    const at = block ? matchIndexAt(block, place.start) : -1;
    return at >= 0 ? block!.matches[at + 1] : place.start;
  }

  function scrollIntoView(place: Place): void {
    const element = editor.getElementByKey(place.key);
    if (!element) return;
    if (element.classList.contains(DEFERRED_CLASS) || element.classList.contains(LAST_WAITING_CLASS)) {
      editor.dispatchCommand(SHOW_ALL_BLOCKS_COMMAND, undefined);
    }
    const block = blocks.get(place.key)!;
    const from = domPoint(place.key, block, place.start, false);
    const to = domPoint(place.key, block, endOf(place), true);
    let rect = element.getBoundingClientRect();
    if (from && to) {
      const range = document.createRange();
      range.setStart(from[0], from[1]);
      range.setEnd(to[0], to[1]);
      const box = range.getClientRects()[0] ?? range.getBoundingClientRect();
      if (box.height > 0) rect = box;
    }
    const container = view.scrollContainer;
    const bounds = container.getBoundingClientRect();
    const margin = 2 * Math.min(rect.height, 40);
    // In typewriter mode the match's line takes the caret line's place, in the middle.
    const outside = rect.top < bounds.top + margin || rect.bottom > bounds.bottom - margin;
    if (!view.typewriterMode() && !outside) return;
    const offset = offsetFromMiddle(rect, bounds.top, container.clientHeight);
    container.scrollTo({ top: container.scrollTop + offset, behavior: 'instant' });
  }

  /**
   * The text takes the focus. First the element itself: WebKit moves no focus for a selection
   * set from script, and the framework focuses it only where that selection is already drawn.
   */
  function focusText(): void {
    view.root.focus({ preventScroll: true });
    editor.focus();
  }

  /** Makes `place` (up to `end`) the editor's selection; the text takes the focus with `focus`. */
  function selectInText(place: Place, focus: boolean, end = endOf(place)): void {
    if (focus) view.root.focus({ preventScroll: true });
    const focused = editorFocused();
    editor.update(
      () => {
        const block = blocks.get(place.key);
        const node = $getNodeByKey<ElementNode>(place.key);
        if (!block || !node) return;
        const selection = $createRangeSelection();
        setPoint(selection.anchor, node, block, place.start, false);
        setPoint(selection.focus, node, block, end, true);
        $setSelection(selection);
      },
      { tag: focused ? FIND_TAG : [FIND_TAG, SKIP_DOM_SELECTION_TAG], discrete: true }
    );
  }

  function setPoint(point: PointType, node: ElementNode, block: Block, offset: number, atEnd: boolean): void {
    const leaf = leafAt(block.leaves, offset, atEnd) ?? (atEnd ? undefined : leafAt(block.leaves, offset, true));
    if (leaf?.kind === 'text') point.set(leaf.key, offset - leaf.start, 'text');
    else if (leaf) point.set(node.getKey(), block.leaves.indexOf(leaf) + (offset === leaf.start ? 0 : 1), 'element');
    else point.set(node.getKey(), block.leaves.length, 'element');
  }

  /**
   * Applies `edits` (in the offsets of the block's text) to the block `key`. An edit inside one
   * run that writes no line break or tab cuts that run in place, so the framework redraws only its
   * text; any other block is rebuilt from its serialised runs, as a stored chapter is.
   */
  function $applyEdits(key: NodeKey, edits: readonly Edit[]): void {
    const node = $getNodeByKey<ElementNode>(key);
    const block = blocks.get(key);
    if (!node || !block) return;
    const runs = edits.map((edit) => {
      const leaf = leafAt(block.leaves, edit.start, false);
      const child = leaf ? $getNodeByKey(leaf.key) : null;
      const inside = leaf !== undefined && edit.end <= leaf.start + leaf.length && !/[\n\t]/u.test(edit.text);
      return inside && $isTextNode(child) && !$isTabNode(child) ? { child, offset: edit.start - leaf.start } : null;
    });
    if (runs.every((run) => run !== null)) {
      // From the last, so that each edit's offsets still hold.
      for (let i = edits.length - 1; i >= 0; i -= 1) {
        const { child, offset } = runs[i]!;
        const cut = child.spliceText(offset, edits[i].end - edits[i].start, edits[i].text);
        if (cut.getTextContentSize() === 0) cut.remove();
      }
      return;
    }
    const children = node.getChildren();
    const serialized = children.map((child) => child.exportJSON() as unknown as SerializedLeaf);
    for (const child of children) child.remove();
    node.append(...replaceInLeaves(serialized, edits).map((leaf) => $parseSerializedNode(leaf as never)));
  }

  /** Edits of `texts` for the replacement by text index, or null when the search failed (the bar is told why). */
  async function editsFor(texts: string[], replacement: string): Promise<Map<number, Edit[]> | null> {
    if (!query) return null;
    const started = generation;
    try {
      return editsByText(await runner.run({ kind: 'textEdits', texts, query, replacement }), replacement);
    } catch (error) {
      failed(started, error);
      return null;
    }
  }

  const finder: ChapterFinder = {
    search(next, wanted) {
      query = next;
      target = wanted ?? null;
      if (next) searchAll();
      else forget(true);
    },

    step(direction) {
      if (!query) return;
      if (searching) {
        waitingSteps.push(direction);
        return;
      }
      // From the caret while the user is in the text (where find leaves it on the current match),
      // else from the current match.
      const from = editorFocused() ? caretPlace(direction === 1 ? 'end' : 'start') : currentPlace;
      let place: Place | null;
      if (direction === -1) place = from ? lastBefore(from) : firstFrom(null);
      else if (from === currentPlace && currentPlace) place = firstFrom({ key: currentPlace.key, start: currentPlace.start + 1 });
      else place = firstFrom(from);
      // An empty match where the caret stands was found before: move on past it.
      if (place && currentPlace && place.key === currentPlace.key && place.start === currentPlace.start && direction === 1 && from !== currentPlace) {
        if (endOf(place) === place.start) place = firstFrom({ key: place.key, start: place.start + 1 });
      }
      setCurrent(place);
      if (place && editorFocused()) selectInText(place, false);
    },

    async replaceCurrent(replacement) {
      const place = currentPlace;
      if (!place || !editor.isEditable()) {
        finder.step(1);
        return;
      }
      const block = blocks.get(place.key);
      if (!block) return;
      const text = block.text;
      const edits = await editsFor([text], replacement);
      const edit = edits?.get(0)?.find((e) => e.start === place.start);
      if (!edit || blocks.get(place.key)?.text !== text) return;
      advanceFrom = { key: place.key, start: edit.start + edit.text.length };
      const focused = editorFocused();
      editor.update(() => $applyEdits(place.key, [edit]), { tag: focused ? HISTORY_PUSH_TAG : [HISTORY_PUSH_TAG, SKIP_DOM_SELECTION_TAG] });
    },

    async replaceAll(replacement) {
      if (!query || !editor.isEditable()) return 0;
      readAll();
      const keys = [...order];
      const texts = keys.map((key) => blocks.get(key)!.text);
      const edits = await editsFor(texts, replacement);
      if (!edits) return 0;
      let count = 0;
      const focused = editorFocused();
      editor.update(
        () => {
          for (const [index, blockEdits] of edits) {
            // A block edited while the replacements were worked out keeps the edit, not the replacement.
            if (blocks.get(keys[index])?.text !== texts[index]) continue;
            $applyEdits(keys[index], blockEdits);
            count += blockEdits.length;
          }
        },
        { tag: focused ? HISTORY_PUSH_TAG : [HISTORY_PUSH_TAG, SKIP_DOM_SELECTION_TAG], discrete: true }
      );
      return count;
    },

    selectedText() {
      return editor.getEditorState().read(() => {
        const selection = $getSelection();
        if (!$isRangeSelection(selection) || selection.isCollapsed()) return '';
        return selection.getTextContent().split('\n')[0];
      });
    },

    close() {
      const place = currentPlace;
      const end = place ? endOf(place) : 0;
      query = null;
      target = null;
      forget(true);
      runner.dispose();
      if (place && blocks.has(place.key) && editor.isEditable()) selectInText(place, true, end);
      else focusText();
    }
  };

  const stopUpdates = editor.registerUpdateListener(({ tags, dirtyElements, dirtyLeaves }) => {
    if (!query) {
      blocksCurrent = false;
      return;
    }
    if (tags.has(LOAD_TAG)) {
      blocksCurrent = false;
      searchAll();
      return;
    }
    if (dirtyElements.size === 0 && dirtyLeaves.size === 0) return;
    const touched = new Set<NodeKey>();
    editor.getEditorState().read(() => {
      for (const key of [...dirtyElements.keys(), ...dirtyLeaves]) {
        const top = $getNodeByKey(key)?.getTopLevelElement();
        if (top) touched.add(top.getKey());
      }
      order = $getRoot().getChildrenKeys();
    });
    const present = new Set(order);
    for (const key of [...blocks.keys()]) if (!present.has(key)) dropBlock(key);
    editor.getEditorState().read(() => {
      for (const key of touched) {
        const node = $getNodeByKey(key);
        if (!node) continue;
        const read = $readBlock(node);
        const block = blocks.get(key);
        if (!block) {
          blocks.set(key, { ...read, matches: [], ranges: [], painted: false });
          stale.add(key);
        } else if (block.text !== read.text) {
          Object.assign(block, read);
          keepValidRanges(block);
          stale.add(key);
        } else {
          // Same text in other runs (a format changed): the same matches, drawn anew.
          Object.assign(block, read);
          drawBlock(key, block);
        }
      }
    });
    refresh();
    if (stale.size === 0) settle(false);
  });

  const detach = find.attach(finder);
  view.scrollContainer.addEventListener('scroll', paintSoon, { passive: true });
  const resized = new ResizeObserver(paintSoon);
  resized.observe(view.scrollContainer);

  return () => {
    detach();
    stopUpdates();
    view.scrollContainer.removeEventListener('scroll', paintSoon);
    resized.disconnect();
    if (paintFrame !== null) cancelAnimationFrame(paintFrame);
    runner.dispose();
    CSS.highlights.delete(MATCH_HIGHLIGHT);
    CSS.highlights.delete(CURRENT_HIGHLIGHT);
  };
}
