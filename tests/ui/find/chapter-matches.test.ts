import { createHeadlessEditor } from '@lexical/headless';
import { HeadingNode } from '@lexical/rich-text';
import {
  $createLineBreakNode,
  $createParagraphNode,
  $createRangeSelection,
  $createTabNode,
  $createTextNode,
  $getRoot,
  $getSelection,
  $isElementNode,
  $isRangeSelection,
  $setSelection,
  type LexicalEditor,
  type TextNode
} from 'lexical';
import { beforeEach, describe, expect, it } from 'vitest';
import { ChapterMatches, type Place } from '../../../ui/find/chapter-matches';
import { collectMatches, compileQuery, NO_OPTIONS } from '../../../ui/find/query';

let editor: LexicalEditor;
let chapter: ChapterMatches;

/** Writes one paragraph per entry: a text is one run; an array is runs, "\n" a line break, "\t" a tab. */
function write(...blocks: (string | string[])[]): void {
  editor.update(
    () => {
      const root = $getRoot().clear();
      for (const block of blocks) {
        const paragraph = $createParagraphNode();
        for (const run of Array.isArray(block) ? block : [block]) {
          paragraph.append(run === '\n' ? $createLineBreakNode() : run === '\t' ? $createTabNode() : $createTextNode(run));
        }
        root.append(paragraph);
      }
    },
    { discrete: true }
  );
}

/** Reads the chapter and sets every block's matches of `term`, as a search of it does. */
function searchFor(term: string): void {
  editor.getEditorState().read(() => chapter.$readAll());
  const pattern = compileQuery({ term, ...NO_OPTIONS });
  for (const block of chapter.blocks.values()) {
    block.matches = [];
    collectMatches(block.text, pattern, block.matches);
  }
}

/** A place as "block index:offset", to read in assertions. */
const at = (place: Place | null) => (place ? `${chapter.order.indexOf(place.key)}:${place.start}` : null);
const place = (block: number, start: number): Place => ({ key: chapter.order[block], start });

beforeEach(() => {
  editor = createHeadlessEditor({ namespace: 'QuorTolvane', nodes: [HeadingNode], onError: (error) => { throw error; } });
  chapter = new ChapterMatches();
});

describe('the chapter as find reads it', () => {
  it('gives each block the text of its runs, tabs and line breaks', () => {
    write(['one ', 'two'], ['\t', 'a', '\n', 'b'], []);
    editor.getEditorState().read(() => chapter.$readAll());
    expect(chapter.order.map((key) => chapter.blocks.get(key)!.text)).toEqual(['one two', '\ta\nb', '']);
  });

  it('reads anew only what an edit changed, and tells a change of text from one of runs', () => {
    write('keep', 'change', 'bold');
    searchFor('x');
    const [, second, third] = chapter.order;
    let dirty: string[] = [];
    const stop = editor.registerUpdateListener(({ dirtyElements, dirtyLeaves }) => (dirty = [...dirtyElements.keys(), ...dirtyLeaves]));
    editor.update(
      () => {
        const [, changed, bold] = $getRoot().getChildren();
        if ($isElementNode(changed)) changed.getFirstChildOrThrow<TextNode>().setTextContent('changed');
        if ($isElementNode(bold)) bold.getFirstChildOrThrow<TextNode>().toggleFormat('bold');
        $getRoot().getFirstChildOrThrow().remove();
      },
      { discrete: true }
    );
    stop();
    const [first] = chapter.order;
    const read = editor.getEditorState().read(() => chapter.$readChanged(dirty));
    expect(read).toEqual({ gone: [first], changed: [second], rerun: [third] });
    expect(chapter.blocks.get(second)!.text).toBe('changed');
  });
});

describe('going from match to match', () => {
  beforeEach(() => {
    write('a cat, a cat', 'no dog', 'one cat');
    searchFor('cat');
  });

  it('counts the matches and places one among them', () => {
    expect(chapter.count(place(2, 4))).toEqual({ count: 3, index: 2 });
    expect(chapter.count(place(1, 0))).toEqual({ count: 3, index: -1 });
  });

  it.each([
    ['from the start of the chapter', null, '0:2'],
    ['from a place before a match in its block', [0, 3], '0:9'],
    ['from a match itself', [0, 9], '0:9'],
    ['across a block without matches', [1, 0], '2:4'],
    ['round the end', [2, 5], '0:2']
  ] as const)('finds the next one %s', (_name, from, expected) => {
    expect(at(chapter.firstFrom(from ? place(from[0], from[1]) : null))).toBe(expected);
  });

  it.each([
    ['before a place in its block', [0, 9], '0:2'],
    ['across a block without matches', [2, 4], '0:9'],
    ['round the start', [0, 2], '2:4']
  ] as const)('finds the previous one %s', (_name, from, expected) => {
    expect(at(chapter.lastBefore(place(from[0], from[1])))).toBe(expected);
  });

  it('finds none in a chapter without matches', () => {
    searchFor('bird');
    expect(chapter.firstFrom(null)).toBeNull();
    expect(chapter.lastBefore(place(0, 0))).toBeNull();
  });
});

describe('places and the editor’s selection', () => {
  it('turns a selection into places in the blocks’ texts and back, across runs and line breaks', () => {
    write(['ab', 'cd', '\n', 'ef']);
    searchFor('x');
    const [key] = chapter.order;
    // "d" to the end of the line break, then to "e".
    editor.update(
      () => {
        const paragraph = $getRoot().getFirstChildOrThrow();
        if (!$isElementNode(paragraph)) return;
        const selection = $createRangeSelection();
        chapter.$setPoint(selection.anchor, paragraph, 3, false);
        chapter.$setPoint(selection.focus, paragraph, 6, true);
        $setSelection(selection);
      },
      { discrete: true }
    );
    const placed = editor.getEditorState().read(() => {
      const selection = $getSelection();
      if (!$isRangeSelection(selection)) return null;
      return [chapter.$placeOf(selection.anchor), chapter.$placeOf(selection.focus), selection.getTextContent()];
    });
    expect(placed).toEqual([{ key, start: 3 }, { key, start: 6 }, 'd\ne']);
  });
});
