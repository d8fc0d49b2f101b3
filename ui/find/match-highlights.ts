/**
 * The matches painted over the text with the CSS Custom Highlight API, so finding changes neither
 * the document nor its undo history; the current match is painted apart (styled in editor.css).
 * Only the blocks in and near the view are painted: the web view's work for highlights grows with
 * their number, on every frame, typing included.
 */
import type { LexicalEditor, NodeKey } from 'lexical';
import { leafAt, type Block, type ChapterMatches, type Place } from './chapter-matches';

export const MATCH_HIGHLIGHT = 'find-match';
export const CURRENT_HIGHLIGHT = 'find-current';

/** The text node the framework draws a run's text in. */
function domText(element: HTMLElement): Text | null {
  let node: Node | null = element;
  while (node && node.nodeType !== Node.TEXT_NODE) node = node.firstChild;
  return node as Text | null;
}

/** Whether a static range still points into the page as it is. */
function stillValid(range: StaticRange): boolean {
  const valid = (node: Node, offset: number) =>
    node.isConnected && offset <= (node.nodeType === Node.TEXT_NODE ? (node as Text).length : node.childNodes.length);
  return valid(range.startContainer, range.startOffset) && valid(range.endContainer, range.endOffset);
}

export class MatchHighlights {
  readonly #editor: LexicalEditor;
  readonly #matches: ChapterMatches;
  readonly #scrollContainer: HTMLElement;
  readonly #all = new Highlight();
  readonly #current = new Highlight();
  /** The drawn matches of each painted block (empty matches draw nothing). */
  readonly #painted = new Map<NodeKey, StaticRange[]>();
  #frame: number | null = null;

  constructor(editor: LexicalEditor, matches: ChapterMatches, scrollContainer: HTMLElement) {
    this.#editor = editor;
    this.#matches = matches;
    this.#scrollContainer = scrollContainer;
    this.#current.priority = 1;
    CSS.highlights.set(MATCH_HIGHLIGHT, this.#all);
    CSS.highlights.set(CURRENT_HIGHLIGHT, this.#current);
  }

  /** Removes every highlight. */
  clear(): void {
    this.#all.clear();
    this.#current.clear();
    this.#painted.clear();
  }

  /** Paints the matches of the blocks `keys` that lie in and near the view, and only those. */
  paintNearView(keys: Iterable<NodeKey> = this.#matches.blocks.keys()): void {
    const bounds = this.#scrollContainer.getBoundingClientRect();
    for (const key of keys) {
      const block = this.#matches.blocks.get(key);
      const near = block !== undefined && block.matches.length > 0 && this.#nearView(key, bounds);
      if (!near) this.drop(key);
      else if (!this.#painted.has(key)) this.redraw(key, true);
    }
  }

  /** Paints the blocks near the view on the next frame: the view scrolled or changed size. */
  paintSoon = (): void => {
    this.#frame ??= requestAnimationFrame(() => {
      this.#frame = null;
      this.paintNearView();
    });
  };

  /** Draws the block's matches anew where it is painted (or `paint` says it should be). */
  redraw(key: NodeKey, paint = false): void {
    const block = this.#matches.blocks.get(key);
    if (!block || (!paint && !this.#painted.has(key))) return;
    this.drop(key);
    const ranges: StaticRange[] = [];
    for (let i = 0; i < block.matches.length; i += 2) {
      if (block.matches[i] === block.matches[i + 1]) continue;
      const range = this.staticRange(key, block, block.matches[i], block.matches[i + 1]);
      if (range) ranges.push(range);
    }
    for (const range of ranges) this.#all.add(range);
    this.#painted.set(key, ranges);
  }

  /**
   * Keeps of an edited block's drawn matches those that still point into its text, until its own
   * search answers: they are at most a few characters off, where removing them would flicker.
   */
  keepValid(key: NodeKey): void {
    const ranges = this.#painted.get(key);
    if (!ranges) return;
    for (const range of ranges) if (!stillValid(range)) this.#all.delete(range);
    this.#painted.set(key, ranges.filter(stillValid));
  }

  /** The block is not painted any more, or gone. */
  drop(key: NodeKey): void {
    for (const range of this.#painted.get(key) ?? []) this.#all.delete(range);
    this.#painted.delete(key);
  }

  /** Paints the match at `place` as the current one; nothing for null. */
  showCurrent(place: Place | null): void {
    this.#current.clear();
    const block = place ? this.#matches.blocks.get(place.key) : undefined;
    if (!place || !block) return;
    const range = this.staticRange(place.key, block, place.start, this.#matches.endOf(place));
    if (range) this.#current.add(range);
  }

  /** The box of the text from `start` to `end` in the block `key` as drawn now, or null. */
  boxOf(key: NodeKey, start: number, end: number): DOMRect | null {
    const block = this.#matches.blocks.get(key);
    const from = block ? this.#domPoint(key, block, start, false) : null;
    const to = block ? this.#domPoint(key, block, end, true) : null;
    if (!from || !to) return null;
    const range = document.createRange();
    range.setStart(...from);
    range.setEnd(...to);
    const box = range.getClientRects()[0] ?? range.getBoundingClientRect();
    return box.height > 0 ? box : null;
  }

  dispose(): void {
    if (this.#frame !== null) cancelAnimationFrame(this.#frame);
    CSS.highlights.delete(MATCH_HIGHLIGHT);
    CSS.highlights.delete(CURRENT_HIGHLIGHT);
  }

  /** A static range over `start`..`end` of the block `key` as drawn now, or null where it cannot be drawn. */
  staticRange(key: NodeKey, block: Block, start: number, end: number): StaticRange | null {
    const from = this.#domPoint(key, block, start, false);
    const to = this.#domPoint(key, block, end, true);
    if (!from || !to) return null;
    return new StaticRange({ startContainer: from[0], startOffset: from[1], endContainer: to[0], endOffset: to[1] });
  }

  #domPoint(key: NodeKey, block: Block, offset: number, atEnd: boolean): [Node, number] | null {
    const leaf = leafAt(block.leaves, offset, atEnd);
    const element = this.#editor.getElementByKey(leaf?.key ?? key);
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

  /** Whether the block's element lies within a view's height of the view `bounds`. */
  #nearView(key: NodeKey, bounds: DOMRect): boolean {
    const box = this.#editor.getElementByKey(key)?.getBoundingClientRect();
    return box !== undefined && box.height > 0 && box.bottom >= bounds.top - bounds.height && box.top <= bounds.bottom + bounds.height;
  }
}
