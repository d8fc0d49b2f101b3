/**
 * Scene breaks and the live word count. A scene break is no node type of its own: it is a
 * centred block whose text is nothing but decoration characters.
 */
import { $isElementNode, type ElementNode, type LexicalNode, type NodeKey } from 'lexical';

/** The text the editor inserts for a scene break. */
export const SCENE_BREAK_TEXT = '* * *';

// \s is the script's white-space class: ASCII blanks, no-break space, the Unicode space
// separators, line and paragraph separators and the byte-order mark.
const SCENE_BREAK_ONLY = /^[\s*#~\u2014\u2013\-_.\u00b7\u2022=+]+$/u;

const WORD_CHARACTER = /[A-Za-z0-9\u00c0-\u024f\u0400-\u04ff]/u;

const WHITE_SPACE_RUN = /\s+/u;

/** True when a block aligned `alignment` with the text `text` is a scene break. */
export function isSceneBreakText(alignment: string, text: string): boolean {
  if (alignment !== 'center') return false;
  const trimmed = text.trim();
  return trimmed !== '' && SCENE_BREAK_ONLY.test(trimmed);
}

/** True when a top-level block is a scene break. Must run inside an editor read or update. */
export function isSceneBreak(block: LexicalNode): boolean {
  return $isElementNode(block) && !block.isInline() && isSceneBreakText(block.getFormatType(), block.getTextContent());
}

/**
 * The number of words in `text`: pieces between runs of white space that hold at least one
 * word character (Latin letters with their accented forms, Cyrillic, digits).
 */
export function countWords(text: string): number {
  const trimmed = text.trim();
  if (trimmed === '') return 0;
  let words = 0;
  for (const piece of trimmed.split(WHITE_SPACE_RUN)) {
    if (WORD_CHARACTER.test(piece)) words += 1;
  }
  return words;
}

/** The words of one top-level block; scene breaks count none. Must run inside an editor read. */
export function countBlockWords(block: LexicalNode): number {
  return isSceneBreak(block) ? 0 : countWords(block.getTextContent());
}

/** The words of the whole chapter, scene breaks left out. Must run inside an editor read. */
export function countChapterWords(root: ElementNode): number {
  let words = 0;
  for (const block of root.getChildren()) words += countBlockWords(block);
  return words;
}

/**
 * The chapter's word count kept up to date per block: after an edit only the blocks the
 * update touched are counted again, so typing in a long chapter stays cheap.
 */
export class ChapterWordCounter {
  #blocks = new Map<NodeKey, number>();

  /**
   * Counts the words under `root` after an update whose touched elements are `dirtyElements`.
   * `replaced` says the whole state was swapped (a load, undo or redo), so nothing known holds.
   * Must run inside a read of the updated state.
   */
  count(root: ElementNode, dirtyElements: ReadonlyMap<NodeKey, unknown>, replaced: boolean): number {
    if (replaced) this.#blocks.clear();
    else for (const key of dirtyElements.keys()) this.#blocks.delete(key);
    const children = root.getChildren();
    // Blocks removed since are dropped now and then, so the map tracks the chapter's size.
    if (this.#blocks.size > 2 * children.length + 64) this.#blocks.clear();
    let words = 0;
    for (const block of children) {
      const key = block.getKey();
      let blockWords = this.#blocks.get(key);
      if (blockWords === undefined) {
        blockWords = countBlockWords(block);
        this.#blocks.set(key, blockWords);
      }
      words += blockWords;
    }
    return words;
  }
}
