/**
 * Scene breaks and the live word count. A scene break is no node type of its own: it is a
 * centred block whose text is nothing but decoration characters.
 */
import { $getNodeByKey, $isElementNode, $isRootNode, type ElementNode, type LexicalEditor, type LexicalNode, type NodeKey } from 'lexical';

/** The text the editor inserts for a scene break. */
export const SCENE_BREAK_TEXT = '* * *';

/** The class of a scene break's element, which takes no first-line indent. */
export const SCENE_BREAK_CLASS = 'editor-scene-break';

// \s is the script's white-space class: ASCII blanks, no-break space, the Unicode space
// separators, line and paragraph separators and the byte-order mark.
const SCENE_BREAK_ONLY = /^[\s*#~\u2014\u2013\-_.\u00b7\u2022=+]+$/u;

// Letters, combining marks and digits of every script. The first ranges keep the few symbols
// among them that have always counted (the multiplication and division signs, Cyrillic signs).
const WORD_CHARACTER = /^[A-Za-z0-9\u00c0-\u024f\u0400-\u04ff\p{L}\p{M}\p{Nd}]$/u;

const WHITE_SPACE = /^\s$/u;

const COMBINING_MARK = /^\p{M}$/u;

// Chinese and Japanese put no spaces between words, so each of their letters counts as a word,
// as word processors count them. Their punctuation (、。「」) is common to other scripts and no
// letter. Korean spaces its words and is counted like the rest.
const LETTER_WRITTEN_WITHOUT_SPACES = /^(?=[\p{L}\p{N}])[\p{sc=Han}\p{sc=Hiragana}\p{sc=Katakana}\u30fc\uff70]$/u;

// What one character is to the count.
const OTHER = 0;
const SPACE = 1;
const WORD = 2;
const MARK = 3;
const LETTER_WITHOUT_SPACES = 4;

function kindOfCharacter(char: string): number {
  if (WHITE_SPACE.test(char)) return SPACE;
  if (LETTER_WRITTEN_WITHOUT_SPACES.test(char)) return LETTER_WITHOUT_SPACES;
  if (COMBINING_MARK.test(char)) return MARK;
  return WORD_CHARACTER.test(char) ? WORD : OTHER;
}

// The kinds of 256 code points at a time, each block worked out when a text first reaches it:
// a lookup per character is several times faster than splitting and matching each piece.
const PAGE_BITS = 8;
const kindPages: Uint8Array[] = [];

function kindPage(page: number): Uint8Array {
  const kinds = new Uint8Array(1 << PAGE_BITS);
  for (let i = 0; i < kinds.length; i += 1) kinds[i] = kindOfCharacter(String.fromCodePoint((page << PAGE_BITS) + i));
  kindPages[page] = kinds;
  return kinds;
}

/** True when a block aligned `alignment` with the text `text` is a scene break. */
export function isSceneBreakText(alignment: string, text: string): boolean {
  if (alignment !== 'center') return false;
  const trimmed = text.trim();
  return trimmed !== '' && SCENE_BREAK_ONLY.test(trimmed);
}

/** True when a top-level block is a scene break. Must run inside an editor read or update. */
export function isSceneBreak(block: LexicalNode): boolean {
  // The alignment first: the text of every other block is not needed.
  return (
    $isElementNode(block) &&
    !block.isInline() &&
    block.getFormatType() === 'center' &&
    isSceneBreakText('center', block.getTextContent())
  );
}

/**
 * The number of words in `text`: pieces between runs of white space that hold at least one
 * word character (a letter, combining mark or digit of any script). A Chinese or Japanese
 * letter is a word of its own, with the marks on it, and also ends the piece before it.
 */
export function countWords(text: string): number {
  let words = 0;
  // The piece since the last white space or letter written without spaces has been counted.
  let counted = false;
  let afterLetterWithoutSpaces = false;
  for (let i = 0; i < text.length; i += 1) {
    let code = text.charCodeAt(i);
    if (code >= 0xd800 && code <= 0xdbff && i + 1 < text.length) {
      const low = text.charCodeAt(i + 1);
      if (low >= 0xdc00 && low <= 0xdfff) {
        code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
        i += 1;
      }
    }
    const page = code >> PAGE_BITS;
    const kind = (kindPages[page] ?? kindPage(page))[code & ((1 << PAGE_BITS) - 1)];
    if (kind === SPACE) {
      counted = false;
      afterLetterWithoutSpaces = false;
    } else if (kind === LETTER_WITHOUT_SPACES) {
      words += 1;
      counted = false;
      afterLetterWithoutSpaces = true;
    } else if (kind === MARK && afterLetterWithoutSpaces) {
      // A mark on such a letter (a decomposed voiced kana) is part of it.
    } else {
      afterLetterWithoutSpaces = false;
      if (!counted && kind !== OTHER) {
        words += 1;
        counted = true;
      }
    }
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

/**
 * Keeps `SCENE_BREAK_CLASS` on the elements of the chapter's scene breaks. After an edit only the
 * top-level blocks the update touched are looked at again; their elements keep the class between
 * updates, since the editor redraws a paragraph in place.
 */
export class SceneBreakMarks {
  /**
   * Marks after an update whose touched elements are `dirtyElements`; `replaced` says the whole
   * state was swapped (a load, undo or redo), so every block is looked at. Must run inside a
   * read of the updated state, once the editor has drawn it.
   */
  update(editor: LexicalEditor, root: ElementNode, dirtyElements: ReadonlyMap<NodeKey, unknown>, replaced: boolean): void {
    if (replaced) {
      for (const block of root.getChildren()) this.#mark(editor, block);
      return;
    }
    for (const key of dirtyElements.keys()) {
      const node = $getNodeByKey(key);
      if (node !== null && $isRootNode(node.getParent())) this.#mark(editor, node);
    }
  }

  #mark(editor: LexicalEditor, block: LexicalNode): void {
    editor.getElementByKey(block.getKey())?.classList.toggle(SCENE_BREAK_CLASS, isSceneBreak(block));
  }
}
