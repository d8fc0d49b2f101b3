/**
 * Find in the chapter editor: the finder of the find bar. The searches run in the search worker,
 * over the whole chapter when the term or the chapter changes, and over only the blocks an edit
 * touched after that, so the highlights follow the text as it is written. Replacing is one editor
 * update, so one undo step, and saves as any edit does.
 */
import {
  $createRangeSelection,
  $getNodeByKey,
  $getSelection,
  $isRangeSelection,
  $isTabNode,
  $isTextNode,
  $parseSerializedNode,
  $setSelection,
  HISTORY_PUSH_TAG,
  SKIP_DOM_SELECTION_TAG,
  type ElementNode,
  type LexicalEditor,
  type NodeKey
} from 'lexical';
import { DEFERRED_CLASS, LAST_WAITING_CLASS, SHOW_ALL_BLOCKS_COMMAND } from '../editor/deferred-blocks';
import { offsetFromMiddle } from '../editor/scrolling';
import { LOAD_TAG } from '../editor/session';
import { replaceInLeaves, type SerializedLeaf } from './blocks';
import { ChapterMatches, leafAt, type Place } from './chapter-matches';
import type { ChapterFinder, FindState, MatchTarget } from './find-state.svelte';
import { MatchHighlights } from './match-highlights';
import { SearchTooLong, type Edit, type FindQuery } from './query';
import { SearchDropped, SearchRunner } from './runner';
import { editsByText } from './search';

/** Marks the editor updates that find makes itself. */
const FIND_TAG = 'find';

export interface FindView {
  root: HTMLElement;
  scrollContainer: HTMLElement;
  /** The chapter whose text the editor holds now. */
  heldKey(): string;
  typewriterMode(): boolean;
}

/** The pairs of a search's triples (text index, start, end), by text index. */
function pairsByText(matches: Int32Array): Map<number, number[]> {
  const pairs = new Map<number, number[]>();
  for (let i = 0; i < matches.length; i += 3) {
    let list = pairs.get(matches[i]);
    if (!list) pairs.set(matches[i], (list = []));
    list.push(matches[i + 1], matches[i + 2]);
  }
  return pairs;
}

/**
 * Registers find for the bar state `find`, whose finder it becomes. Answers the cleanup, which
 * removes the highlights and detaches it.
 */
export function registerFind(editor: LexicalEditor, find: FindState, view: FindView): () => void {
  const runner = new SearchRunner();
  const chapter = new ChapterMatches();
  const highlights = new MatchHighlights(editor, chapter, view.scrollContainer);

  let query: FindQuery | null = null;
  /** Blocks edited since their last search. */
  const stale = new Set<NodeKey>();
  let refreshing = false;
  /** Raised for every search of the whole chapter; answers to older ones are dropped. */
  let generation = 0;
  let current: Place | null = null;
  /** After a replace, the current match is the first one from here. */
  let advanceFrom: Place | null = null;
  let target: MatchTarget | null = null;
  let capped = false;
  /** A search of the whole chapter is under way; steps asked for meanwhile wait for it. */
  let searching = false;
  let waitingSteps: (1 | -1)[] = [];
  /** `chapter` holds every block's text as it is now: kept so by the updates while a term is searched for. */
  let chapterCurrent = false;

  const editorFocused = () => document.activeElement === view.root;

  function readAll(): void {
    chapterCurrent = true;
    for (const key of editor.getEditorState().read(() => chapter.$readAll())) highlights.drop(key);
  }

  /** Forgets every match; with `unpaint` the highlights go at once, else when the next search answers. */
  function forget(unpaint: boolean): void {
    generation += 1;
    if (unpaint) highlights.clear();
    chapter.forgetMatches();
    stale.clear();
    current = null;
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
    if (!chapterCurrent) readAll();
    const keys = [...chapter.order];
    const texts = keys.map((key) => chapter.blocks.get(key)!.text);
    runner.run({ kind: 'texts', texts, query }, true).then(
      ({ matches, capped: more }) => {
        if (started !== generation) return;
        searching = false;
        const found = pairsByText(matches);
        keys.forEach((key, index) => {
          const block = chapter.blocks.get(key);
          // A block edited meanwhile waits for its own search.
          if (block && block.text === texts[index]) block.matches = found.get(index) ?? [];
        });
        highlights.clear();
        highlights.paintNearView();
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
    const texts = keys.map((key) => chapter.blocks.get(key)?.text ?? '');
    runner.run({ kind: 'texts', texts, query }).then(
      ({ matches }) => {
        refreshing = false;
        if (started !== generation) return;
        const found = pairsByText(matches);
        keys.forEach((key, index) => {
          const block = chapter.blocks.get(key);
          if (!block || block.text !== texts[index]) return;
          block.matches = found.get(index) ?? [];
          highlights.redraw(key);
        });
        highlights.paintNearView(keys);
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

  /** The caret's place in the chapter: where its selection starts or ends. */
  function caretPlace(edge: 'start' | 'end'): Place | null {
    return editor.getEditorState().read(() => {
      const selection = $getSelection();
      if (!$isRangeSelection(selection)) return null;
      const [first, last] = selection.isBackward() ? [selection.focus, selection.anchor] : [selection.anchor, selection.focus];
      return chapter.$placeOf(edge === 'start' ? first : last);
    });
  }

  /**
   * After new matches: the current match is kept, moved on from a replace, or found from the
   * caret or the target; with `reveal` it is scrolled into view when it moved.
   */
  function settle(reveal: boolean): void {
    if (target && target.chapterKey === view.heldKey()) {
      const key = chapter.order[target.block];
      const place = key !== undefined ? { key, start: target.start } : null;
      target = null;
      if (place && chapter.holds(place)) {
        setCurrent(place);
        selectInText(place, true);
        return;
      }
    }
    let place: Place | null;
    if (advanceFrom) {
      place = chapter.firstFrom(advanceFrom);
      if (place || stale.size === 0) advanceFrom = null;
    } else if (current && chapter.blocks.has(current.key)) {
      place = chapter.holds(current) ? current : chapter.firstFrom(current);
    } else {
      place = chapter.firstFrom(caretPlace('start'));
    }
    setCurrent(place, reveal);
  }

  function setCurrent(place: Place | null, reveal = true): void {
    const moved = place?.key !== current?.key || place?.start !== current?.start;
    current = place;
    highlights.showCurrent(place);
    const { count, index } = chapter.count(place);
    find.report({ count, current: index, capped, problem: '' });
    if (place && reveal && moved) scrollIntoView(place);
  }

  /** Brings the match at `place` into view; in typewriter mode its line takes the caret line's place, in the middle. */
  function scrollIntoView(place: Place): void {
    const element = editor.getElementByKey(place.key);
    if (!element) return;
    if (element.classList.contains(DEFERRED_CLASS) || element.classList.contains(LAST_WAITING_CLASS)) {
      editor.dispatchCommand(SHOW_ALL_BLOCKS_COMMAND, undefined);
    }
    const box = highlights.boxOf(place.key, place.start, chapter.endOf(place)) ?? element.getBoundingClientRect();
    const container = view.scrollContainer;
    const bounds = container.getBoundingClientRect();
    const margin = 2 * Math.min(box.height, 40);
    const outside = box.top < bounds.top + margin || box.bottom > bounds.bottom - margin;
    if (!view.typewriterMode() && !outside) return;
    const offset = offsetFromMiddle(box, bounds.top, container.clientHeight);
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
  function selectInText(place: Place, focus: boolean, end = chapter.endOf(place)): void {
    if (focus) view.root.focus({ preventScroll: true });
    // A selection drawn while a field of the bar has the focus would take it.
    const tag = editorFocused() ? FIND_TAG : [FIND_TAG, SKIP_DOM_SELECTION_TAG];
    editor.update(
      () => {
        const node = $getNodeByKey<ElementNode>(place.key);
        if (!node) return;
        const selection = $createRangeSelection();
        chapter.$setPoint(selection.anchor, node, place.start, false);
        chapter.$setPoint(selection.focus, node, end, true);
        $setSelection(selection);
      },
      { tag, discrete: true }
    );
  }

  /**
   * Applies `edits` (in the offsets of the block's text) to the block `key`. An edit inside one
   * run that writes no line break or tab cuts that run in place, so the framework redraws only its
   * text; any other block is rebuilt from its serialised runs, as a stored chapter is.
   */
  function $applyEdits(key: NodeKey, edits: readonly Edit[]): void {
    const node = $getNodeByKey<ElementNode>(key);
    const block = chapter.blocks.get(key);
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

  /** One undo step, which a selection drawn while a field of the bar has the focus would not take it from. */
  const replaceTags = () => (editorFocused() ? HISTORY_PUSH_TAG : [HISTORY_PUSH_TAG, SKIP_DOM_SELECTION_TAG]);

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
      const from = editorFocused() ? caretPlace(direction === 1 ? 'end' : 'start') : current;
      let place: Place | null;
      if (direction === -1) place = from ? chapter.lastBefore(from) : chapter.firstFrom(null);
      else if (from === current && current) place = chapter.firstFrom({ key: current.key, start: current.start + 1 });
      else place = chapter.firstFrom(from);
      // An empty match where the caret stands was found before: move on past it.
      const again = place && current && direction === 1 && from !== current && place.key === current.key && place.start === current.start;
      if (again && chapter.endOf(place!) === place!.start) place = chapter.firstFrom({ key: place!.key, start: place!.start + 1 });
      setCurrent(place);
      if (place && editorFocused()) selectInText(place, false);
    },

    async replaceCurrent(replacement) {
      const place = current;
      if (!place || !editor.isEditable()) {
        finder.step(1);
        return;
      }
      const text = chapter.blocks.get(place.key)?.text;
      if (text === undefined) return;
      const edit = (await editsFor([text], replacement))?.get(0)?.find((e) => e.start === place.start);
      if (!edit || chapter.blocks.get(place.key)?.text !== text) return;
      advanceFrom = { key: place.key, start: edit.start + edit.text.length };
      editor.update(() => $applyEdits(place.key, [edit]), { tag: replaceTags() });
    },

    async replaceAll(replacement) {
      if (!query || !editor.isEditable()) return 0;
      readAll();
      const keys = [...chapter.order];
      const texts = keys.map((key) => chapter.blocks.get(key)!.text);
      const edits = await editsFor(texts, replacement);
      if (!edits) return 0;
      let count = 0;
      editor.update(
        () => {
          for (const [index, blockEdits] of edits) {
            // A block edited while the replacements were worked out keeps the edit, not the replacement.
            if (chapter.blocks.get(keys[index])?.text !== texts[index]) continue;
            $applyEdits(keys[index], blockEdits);
            count += blockEdits.length;
          }
        },
        { tag: replaceTags(), discrete: true }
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

    focusText,

    close() {
      const place = current;
      const end = place ? chapter.endOf(place) : 0;
      query = null;
      target = null;
      forget(true);
      runner.dispose();
      if (place && chapter.blocks.has(place.key) && editor.isEditable()) selectInText(place, true, end);
      else focusText();
    }
  };

  const stopUpdates = editor.registerUpdateListener(({ tags, dirtyElements, dirtyLeaves }) => {
    if (!query || tags.has(LOAD_TAG)) {
      chapterCurrent = false;
      if (query) searchAll();
      return;
    }
    if (dirtyElements.size === 0 && dirtyLeaves.size === 0) return;
    const { gone, changed, rerun } = editor
      .getEditorState()
      .read(() => chapter.$readChanged([...dirtyElements.keys(), ...dirtyLeaves]));
    for (const key of gone) highlights.drop(key);
    for (const key of changed) {
      highlights.keepValid(key);
      stale.add(key);
    }
    // Same text in other runs (a format changed): the same matches, drawn anew.
    for (const key of rerun) highlights.redraw(key);
    refresh();
    if (stale.size === 0) settle(false);
  });

  const detach = find.attach(finder);
  // Scrolling with the bar closed has nothing to paint: no walk over the chapter's blocks then.
  const paintIfFinding = (): void => {
    if (query) highlights.paintSoon();
  };
  view.scrollContainer.addEventListener('scroll', paintIfFinding, { passive: true });
  const resized = new ResizeObserver(paintIfFinding);
  resized.observe(view.scrollContainer);

  return () => {
    detach();
    stopUpdates();
    view.scrollContainer.removeEventListener('scroll', paintIfFinding);
    resized.disconnect();
    runner.dispose();
    highlights.dispose();
  };
}
