import { readFileSync } from 'node:fs';
import { createHeadlessEditor } from '@lexical/headless';
import { $isHeadingNode, HeadingNode } from '@lexical/rich-text';
import {
  $createParagraphNode,
  $createTextNode,
  $getRoot,
  $getSelection,
  $isRangeSelection,
  type LexicalEditor,
  type SerializedElementNode,
  type SerializedTextNode,
  type TextNode
} from 'lexical';
import { describe, expect, it } from 'vitest';
import { $fillParagraphs, $insertHeading, $insertSceneBreak, splitLoremText } from '../../../ui/editor/commands';
import { parseChapterKey } from '../../../ui/editor/session';

function newEditor(): LexicalEditor {
  return createHeadlessEditor({ namespace: 'QuorTolvane', nodes: [HeadingNode], onError: (error) => { throw error; } });
}

/** One paragraph per text ('' for an empty one), the caret at `offset` in the text of block `block`. */
function editorWith(texts: string[], block: number, offset: number): LexicalEditor {
  const editor = newEditor();
  editor.update(
    () => {
      const root = $getRoot().clear();
      texts.forEach((text, index) => {
        const paragraph = $createParagraphNode();
        if (text !== '') paragraph.append($createTextNode(text));
        root.append(paragraph);
        if (index !== block) return;
        const leaf = paragraph.getFirstChild<TextNode>();
        if (leaf) leaf.select(offset, offset);
        else paragraph.select();
      });
    },
    { discrete: true }
  );
  return editor;
}

/** Each block as "type[:format]:text", and where the caret is as [block, offset]. */
function shape(editor: LexicalEditor): { blocks: string[]; caret: [number, number] | null } {
  return editor.getEditorState().read(() => {
    const blocks = $getRoot()
      .getChildren()
      .map((block) => {
        const json = block.exportJSON() as SerializedElementNode & { tag?: string };
        const kind = $isHeadingNode(block) ? `heading ${json.tag}` : json.type;
        return `${kind}${json.format ? `:${json.format}` : ''}:${block.getTextContent()}`;
      });
    const selection = $getSelection();
    if (!$isRangeSelection(selection) || !selection.isCollapsed()) return { blocks, caret: null };
    const anchor = selection.anchor.getNode();
    const top = anchor.getTopLevelElementOrThrow();
    const offset = selection.anchor.type === 'text' ? selection.anchor.offset : anchor.getTextContentSize();
    return { blocks, caret: [top.getIndexWithinParent(), offset] };
  });
}

function run(editor: LexicalEditor, command: () => boolean): boolean {
  let answer = false;
  editor.update(() => void (answer = command()), { discrete: true });
  return answer;
}

describe('insertSceneBreak', () => {
  it.each([
    ['an empty paragraph', [''], 0, 0, ['paragraph:center:* * *', 'paragraph:'], [1, 0]],
    ['the end of a paragraph', ['Hello'], 0, 5, ['paragraph:Hello', 'paragraph:center:* * *', 'paragraph:'], [2, 0]],
    ['the middle of a paragraph', ['Hello'], 0, 2, ['paragraph:He', 'paragraph:center:* * *', 'paragraph:llo'], [2, 3]],
    ['the start of a paragraph', ['Hello'], 0, 0, ['paragraph:', 'paragraph:center:* * *', 'paragraph:Hello'], [2, 5]]
  ] as const)('at %s', (_, texts, block, offset, blocks, caret) => {
    const editor = editorWith([...texts], block, offset);
    expect(run(editor, $insertSceneBreak)).toBe(true);
    expect(shape(editor)).toEqual({ blocks, caret });
  });

  it('does nothing without a range selection', () => {
    const editor = newEditor();
    editor.update(() => $getRoot().clear().append($createParagraphNode()), { discrete: true });
    expect(run(editor, $insertSceneBreak)).toBe(false);
    expect(shape(editor).blocks).toEqual(['paragraph:']);
  });
});

describe('insertHeading', () => {
  it.each([
    ['the end of a paragraph', ['Hello'], 0, 5, ['paragraph:Hello', 'heading h2:', 'paragraph:'], [1, 0]],
    ['the middle of a paragraph', ['Hello'], 0, 2, ['paragraph:He', 'heading h2:', 'paragraph:llo'], [1, 0]],
    ['an empty paragraph', ['One', ''], 1, 0, ['paragraph:One', 'heading h2:', 'paragraph:'], [1, 0]]
  ] as const)('at %s puts the caret into the new heading', (_, texts, block, offset, blocks, caret) => {
    const editor = editorWith([...texts], block, offset);
    expect(run(editor, $insertHeading)).toBe(true);
    expect(shape(editor)).toEqual({ blocks, caret });
  });
});

describe('the placeholder fill', () => {
  const lorem = readFileSync(new URL('../../../ui/static/lorem.txt', import.meta.url), 'utf8');

  it.each([
    ['carriage return and line feed pairs', lorem.replace(/\r?\n/gu, '\r\n')],
    ['line feeds', lorem.replace(/\r\n/gu, '\n')]
  ])('gives 100 paragraphs with %s, each a single run starting with a tab', (_, text) => {
    const blocks = splitLoremText(text);
    expect(blocks).toHaveLength(100);
    expect(blocks[0].startsWith('Lorem ipsum dolor sit amet, consectetur adipiscing elit.')).toBe(true);
    expect(blocks.every((block) => !/[\r\n]/u.test(block))).toBe(true);
    const editor = newEditor();
    editor.update(() => $fillParagraphs(blocks), { discrete: true });
    const children = editor.getEditorState().toJSON().root.children as SerializedElementNode[];
    expect(children).toHaveLength(100);
    expect(children.every((paragraph) => paragraph.children.length === 1)).toBe(true);
    expect((children[0].children[0] as SerializedTextNode).text).toBe(`\t${blocks[0]}`);
  });

  it('drops blocks that are only blanks', () => {
    expect(splitLoremText('one\n\n   \n\ntwo\r\n\r\n')).toEqual(['one', 'two']);
  });
});

describe('parseChapterKey', () => {
  it.each([
    ['series-1/book-1/chapter-1', ['series-1', 'book-1', 'chapter-1']],
    ['series-1/book-1/', ['series-1', 'book-1', '']],
    ['series-1//', ['series-1', '', '']],
    ['', ['', '', '']],
    ['a/b/c/d', ['a', 'b', 'c']]
  ])('splits %j', (key, slugs) => {
    expect(parseChapterKey(key)).toEqual(slugs);
  });
});
