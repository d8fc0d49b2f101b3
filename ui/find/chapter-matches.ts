/**
 * The chapter in the editor as find reads it: each top-level block's text, made of its runs (see
 * blocks.ts), the matches in it, and places in it, to go from one match to the next and to and
 * from the editor's selection.
 */
import {
  $getNodeByKey,
  $getRoot,
  $isElementNode,
  $isLineBreakNode,
  $isTextNode,
  type ElementNode,
  type LexicalNode,
  type NodeKey,
  type PointType
} from 'lexical';
import { BARRIER } from './query';

/** One child of a block: where its text starts in the block's, and what it is. */
export interface Leaf {
  key: NodeKey;
  start: number;
  length: number;
  kind: 'text' | 'break' | 'other';
}

export interface Block {
  text: string;
  leaves: Leaf[];
  /** Start and end of each match, in pairs. */
  matches: number[];
}

/** A place in the chapter: a block and an offset in its text. */
export interface Place {
  key: NodeKey;
  start: number;
}

function $readBlock(node: LexicalNode): Pick<Block, 'text' | 'leaves'> {
  const leaves: Leaf[] = [];
  let text = '';
  if ($isElementNode(node)) {
    for (const child of node.getChildren()) {
      const kind = $isLineBreakNode(child) ? 'break' : $isTextNode(child) ? 'text' : 'other';
      const part = kind === 'break' ? '\n' : kind === 'text' ? child.getTextContent() : BARRIER;
      leaves.push({ key: child.getKey(), start: text.length, length: part.length, kind });
      text += part;
    }
  }
  return { text, leaves };
}

/**
 * The leaf holding the character at `offset`; with `atEnd` the one holding the character before
 * it. Past either end of the text, the leaf at that end; undefined in an empty block.
 */
export function leafAt(leaves: readonly Leaf[], offset: number, atEnd: boolean): Leaf | undefined {
  const holds = (leaf: Leaf, at: number, end: boolean) =>
    end ? at > leaf.start && at <= leaf.start + leaf.length : at >= leaf.start && at < leaf.start + leaf.length;
  return leaves.find((leaf) => holds(leaf, offset, atEnd)) ?? (atEnd ? undefined : leaves.find((leaf) => holds(leaf, offset, true)));
}

export class ChapterMatches {
  readonly blocks = new Map<NodeKey, Block>();
  /** The blocks' keys in the order of the chapter. */
  order: NodeKey[] = [];

  /** Reads every block anew; answers the keys of the blocks that are gone. Inside a read. */
  $readAll(): NodeKey[] {
    const gone = this.#readOrder();
    for (const key of this.order) this.#read(key);
    return gone;
  }

  /**
   * Reads the blocks that hold the nodes `dirty` (keys of changed nodes) anew. Answers the blocks
   * that are gone, those whose text changed (their matches are unknown until searched), and
   * those whose runs alone changed (the same matches, in other runs). Inside a read.
   */
  $readChanged(dirty: Iterable<NodeKey>): { gone: NodeKey[]; changed: NodeKey[]; rerun: NodeKey[] } {
    const touched = new Set<NodeKey>();
    for (const key of dirty) {
      const top = $getNodeByKey(key)?.getTopLevelElement();
      if (top) touched.add(top.getKey());
    }
    const gone = this.#readOrder();
    const changed: NodeKey[] = [];
    const rerun: NodeKey[] = [];
    for (const key of touched) {
      const before = this.blocks.get(key)?.text;
      this.#read(key);
      (before === this.blocks.get(key)!.text ? rerun : changed).push(key);
    }
    return { gone, changed, rerun };
  }

  #readOrder(): NodeKey[] {
    this.order = $getRoot().getChildrenKeys();
    const present = new Set(this.order);
    const gone = [...this.blocks.keys()].filter((key) => !present.has(key));
    for (const key of gone) this.blocks.delete(key);
    return gone;
  }

  #read(key: NodeKey): void {
    const read = $readBlock($getNodeByKey(key)!);
    const known = this.blocks.get(key);
    if (known) Object.assign(known, read);
    else this.blocks.set(key, { ...read, matches: [] });
  }

  forgetMatches(): void {
    for (const block of this.blocks.values()) block.matches = [];
  }

  /** Where the match starting at `start` lies in its block's pairs; -1 for none. */
  indexIn(block: Block, start: number): number {
    for (let i = 0; i < block.matches.length; i += 2) if (block.matches[i] === start) return i;
    return -1;
  }

  /** Whether a match starts at `place`. */
  holds(place: Place): boolean {
    const block = this.blocks.get(place.key);
    return block !== undefined && this.indexIn(block, place.start) >= 0;
  }

  /** The end of the match starting at `place`; `place.start` where none does. */
  endOf(place: Place): number {
    const block = this.blocks.get(place.key);
    const at = block ? this.indexIn(block, place.start) : -1;
    return at >= 0 ? block!.matches[at + 1] : place.start;
  }

  /** How many matches there are, and the place of the one at `place` among them (-1 for none). */
  count(place: Place | null): { count: number; index: number } {
    let count = 0;
    let index = -1;
    for (const key of this.order) {
      const block = this.blocks.get(key);
      if (!block) continue;
      if (place && key === place.key) {
        const at = this.indexIn(block, place.start);
        if (at >= 0) index = count + at / 2;
      }
      count += block.matches.length / 2;
    }
    return { count, index };
  }

  /**
   * The first match starting at `place` or after it, round the end (from the start without a
   * place); null without matches. The place's own block comes last again, for the matches before it.
   */
  firstFrom(place: Place | null): Place | null {
    const order = this.order;
    const at = place ? order.indexOf(place.key) : -1;
    const from = Math.max(at, 0);
    for (let step = 0; step <= order.length && order.length > 0; step += 1) {
      const key = order[(from + step) % order.length];
      const matches = this.blocks.get(key)?.matches ?? [];
      for (let i = 0; i < matches.length; i += 2) {
        if (step === 0 && at >= 0 && matches[i] < place!.start) continue;
        return { key, start: matches[i] };
      }
    }
    return null;
  }

  /** The last match starting before `place`, round the start. */
  lastBefore(place: Place): Place | null {
    const order = this.order;
    const at = order.indexOf(place.key);
    const from = at >= 0 ? at : order.length - 1;
    for (let step = 0; step <= order.length && order.length > 0; step += 1) {
      const key = order[(((from - step) % order.length) + order.length) % order.length];
      const matches = this.blocks.get(key)?.matches ?? [];
      for (let i = matches.length - 2; i >= 0; i -= 2) {
        if (step === 0 && at >= 0 && matches[i] >= place.start) continue;
        return { key, start: matches[i] };
      }
    }
    return null;
  }

  /** The place of a selection point. Inside a read. */
  $placeOf(point: PointType): Place | null {
    const node = point.getNode();
    const top = node.getTopLevelElement();
    const block = top ? this.blocks.get(top.getKey()) : undefined;
    if (!top || !block) return null;
    if (point.type === 'text') {
      const leaf = block.leaves.find((l) => l.key === node.getKey());
      return { key: top.getKey(), start: (leaf?.start ?? 0) + point.offset };
    }
    const leaf = node === top ? block.leaves[point.offset] : undefined;
    return { key: top.getKey(), start: leaf ? leaf.start : node === top ? block.text.length : 0 };
  }

  /** Sets `point` to `offset` in the block `node` (the end of a range with `atEnd`). Inside an update. */
  $setPoint(point: PointType, node: ElementNode, offset: number, atEnd: boolean): void {
    const block = this.blocks.get(node.getKey());
    const leaf = block ? leafAt(block.leaves, offset, atEnd) : undefined;
    if (leaf?.kind === 'text') point.set(leaf.key, offset - leaf.start, 'text');
    else if (leaf) point.set(node.getKey(), block!.leaves.indexOf(leaf) + (offset === leaf.start ? 0 : 1), 'element');
    else point.set(node.getKey(), block?.leaves.length ?? 0, 'element');
  }
}
