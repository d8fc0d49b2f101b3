/**
 * A chapter as find sees it: each top-level block is one text, made of its children in order (a
 * text run or a tab gives its text, a line break "\n", anything else a barrier no match crosses).
 * Matches never span two blocks. Replacing works on the blocks' serialised children, so the same
 * code changes a chapter in the editor and one stored in the file.
 */
import type { ChapterContent } from '../data/types';
import { BARRIER, type Edit } from './query';

/** One child of a block as the editor serialises it. */
export interface SerializedLeaf {
  type: string;
  text?: string;
  format?: number;
  style?: string;
  [key: string]: unknown;
}

interface SerializedBlock {
  children?: SerializedLeaf[];
  [key: string]: unknown;
}

/** The text a child contributes to its block. */
export function leafText(leaf: SerializedLeaf): string {
  if (leaf.type === 'linebreak') return '\n';
  if (typeof leaf.text === 'string' && !Array.isArray(leaf.children)) return leaf.text;
  return BARRIER;
}

export function blockText(children: readonly SerializedLeaf[]): string {
  let text = '';
  for (const leaf of children) text += leafText(leaf);
  return text;
}

function blocksOf(content: ChapterContent | null): SerializedBlock[] {
  const children = (content as { root?: { children?: unknown } } | null)?.root?.children;
  return Array.isArray(children) ? (children as SerializedBlock[]) : [];
}

/** The text of each top-level block of stored content, in order. */
export function contentBlockTexts(content: ChapterContent | null): string[] {
  return blocksOf(content).map((block) => blockText(Array.isArray(block.children) ? block.children : []));
}

const isTextLeaf = (leaf: SerializedLeaf) => leaf.type === 'text' || leaf.type === 'tab';

/** A run of `text` formatted as `source`: the format and style of the character it replaces. */
function runLike(source: SerializedLeaf | undefined, text: string): SerializedLeaf {
  return {
    detail: 0,
    format: typeof source?.format === 'number' ? source.format : 0,
    mode: 'normal',
    style: typeof source?.style === 'string' ? source.style : '',
    text,
    type: 'text',
    version: 1
  };
}

/** Replacement text as children: line feeds become line breaks and tabs tab nodes, as typing them would. */
function replacementLeaves(text: string, source: SerializedLeaf | undefined): SerializedLeaf[] {
  const leaves: SerializedLeaf[] = [];
  for (const part of text.split(/([\n\t])/u)) {
    if (part === '') continue;
    if (part === '\n') leaves.push({ type: 'linebreak', version: 1 });
    else if (part === '\t') leaves.push({ ...runLike(source, '\t'), detail: 2, type: 'tab' });
    else leaves.push(runLike(source, part));
  }
  return leaves;
}

/** Whether two runs can be one: plain text runs of the same format, style and mode. */
function joinable(a: SerializedLeaf, b: SerializedLeaf): boolean {
  return (
    a.type === 'text' &&
    b.type === 'text' &&
    a.detail === 0 &&
    b.detail === 0 &&
    a.format === b.format &&
    a.style === b.style &&
    a.mode === b.mode
  );
}

/**
 * The children of a block with `edits` applied (sorted, not overlapping, in the offsets of
 * `blockText(children)`). What is replaced takes the format of the match's first character (a line
 * break has none: the nearest run's is taken); what is not replaced keeps its own. Runs that end
 * up empty go, and neighbouring runs of one format join.
 */
export function replaceInLeaves(children: readonly SerializedLeaf[], edits: readonly Edit[]): SerializedLeaf[] {
  const out: SerializedLeaf[] = [];
  const push = (leaf: SerializedLeaf) => {
    if (leaf.type === 'text' && leaf.text === '') return;
    const last = out.at(-1);
    if (last && joinable(last, leaf)) out[out.length - 1] = { ...last, text: `${last.text}${leaf.text}` };
    else out.push(leaf);
  };
  const keep = (leaf: SerializedLeaf, from: number, to: number) => {
    if (to <= from) return;
    push(leaf.type === 'text' ? { ...leaf, text: (leaf.text ?? '').slice(from, to) } : leaf);
  };
  const formatSource = (index: number): SerializedLeaf | undefined => {
    if (children[index] && isTextLeaf(children[index])) return children[index];
    for (let i = index + 1; i < children.length; i += 1) if (isTextLeaf(children[i])) return children[i];
    for (let i = Math.min(index, children.length) - 1; i >= 0; i -= 1) if (isTextLeaf(children[i])) return children[i];
    return undefined;
  };

  let next = 0;
  let skipUntil = 0;
  let start = 0;
  children.forEach((leaf, index) => {
    const end = start + leafText(leaf).length;
    const last = index === children.length - 1;
    let cursor = Math.max(start, skipUntil);
    // Edits that begin inside this child; the end of the block belongs to the last one.
    while (next < edits.length && (edits[next].start < end || (last && edits[next].start === end))) {
      const edit = edits[next];
      next += 1;
      keep(leaf, cursor - start, edit.start - start);
      for (const piece of replacementLeaves(edit.text, formatSource(edit.start < end ? index : index + 1))) push(piece);
      cursor = Math.max(cursor, edit.end);
      skipUntil = edit.end;
      if (edit.end > end) break;
    }
    if (cursor < end) keep(leaf, cursor - start, end - start);
    start = end;
  });
  // An empty block: only empty matches, at its start.
  for (; next < edits.length; next += 1) for (const piece of replacementLeaves(edits[next].text, undefined)) push(piece);
  return out;
}

/**
 * Stored content with `editsOf(blockIndex, blockText)` applied to each top-level block; null when
 * nothing changes. The blocks keep their own fields (alignment, heading level).
 */
export function replaceInContent(
  content: ChapterContent | null,
  editsOf: (text: string) => Edit[]
): { content: ChapterContent; count: number } | null {
  const blocks = blocksOf(content);
  let count = 0;
  const replaced = blocks.map((block) => {
    const children = Array.isArray(block.children) ? block.children : [];
    const edits = editsOf(blockText(children));
    if (edits.length === 0) return block;
    count += edits.length;
    return { ...block, children: replaceInLeaves(children, edits) };
  });
  if (count === 0) return null;
  const root = (content as unknown as { root: object }).root;
  return { content: { ...content, root: { ...root, children: replaced } } as unknown as ChapterContent, count };
}
