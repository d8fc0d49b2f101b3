import { createHeadlessEditor } from '@lexical/headless';
import { HeadingNode } from '@lexical/rich-text';
import {
  $createParagraphNode,
  $createTabNode,
  $createTextNode,
  $getRoot,
  HISTORIC_TAG,
  type LexicalEditor,
  type ParagraphNode,
  type TextNode
} from 'lexical';
import { describe, expect, it } from 'vitest';
import { ChapterWordCounter, countChapterWords, countWords, isSceneBreakText } from '../../../ui/editor/words';

function newEditor(): LexicalEditor {
  return createHeadlessEditor({ namespace: 'QuorTolvane', nodes: [HeadingNode], onError: (error) => { throw error; } });
}

describe('countWords', () => {
  it.each([
    ['Hello, world!', 2],
    ['e-mail', 1],
    ['Hello\u2014world', 1],
    ['x = 3', 2],
    ['\u2014 42', 1],
    ["l'\u00e9t\u00e9", 1],
    ["Don't stop \u2014 2 go", 4],
    ['\u03ba\u03b1\u03bb\u03b7\u03bc\u03ad\u03c1\u03b1 \u03ba\u03cc\u03c3\u03bc\u03b5', 2],
    ['\u4f60\u597d\u4e16\u754c', 4],
    ['\u041f\u0440\u0438\u0432\u0435\u0442 \u043c\u0438\u0440', 2],
    ['?! ... \u2014', 0],
    ['\t\t\t', 0],
    ['', 0],
    ['  one\u00a0two\u2003three\u2028four\ufeff  ', 4],
    ['caf\u00e9 na\u00efve \u0141\u00f3d\u017a', 3]
  ])('counts %j as %i words', (text, words) => {
    expect(countWords(text)).toBe(words);
  });
});

describe('countWords in every script', () => {
  it.each([
    ['Greek', 'Η γρήγορη καφέ αλεπού πηδάει πάνω από το τεμπέλικο σκυλί.', 10],
    ['Hebrew', 'השועל החום המהיר קופץ מעל הכלב העצלן.', 7],
    ['Hebrew with vowel points', 'שָׁלוֹם עוֹלָם', 2],
    ['Arabic', 'الثعلب البني السريع يقفز فوق الكلب الكسول.', 7],
    ['Arabic-Indic digits', 'عام ٢٠٢٥', 2],
    ['Hindi', 'तेज़ भूरी लोमड़ी आलसी कुत्ते के ऊपर कूदती है।', 9],
    ['Chinese', '敏捷的棕色狐狸跳过了懒狗，然后休息了一会儿。', 20],
    ['Japanese', '素早い茶色のキツネが怠け者の犬を飛び越えた。', 21],
    ['Japanese with a long vowel mark', 'カード', 3],
    ['Japanese kana with a separate voicing mark', 'か\u3099き', 2],
    ['half-width katakana', 'ｶｰﾄﾞ', 4],
    ['Korean', '빠른 갈색 여우가 게으른 개를 뛰어넘었다.', 6],
    ['Latin next to Japanese', 'iPhoneを買った', 5],
    ['digits next to a kanji', '2025年', 2],
    ['English around Chinese', 'Chapter 第三章 begins', 5],
    ['kanji beyond the first plane', '𠀀𠀁', 2],
    ['Chinese and Japanese punctuation alone', '、。「」（）！', 0],
    ['a quoted kanji word', '「東京」', 2]
  ])('counts %s', (_script, text, words) => {
    expect(countWords(text)).toBe(words);
  });

  it('counts a lone character of the ASCII, Latin and Cyrillic ranges as before', () => {
    const before = (code: number) =>
      (code >= 0x30 && code <= 0x39) || (code >= 0x41 && code <= 0x5a) || (code >= 0x61 && code <= 0x7a) ||
      (code >= 0xc0 && code <= 0x24f) || (code >= 0x400 && code <= 0x4ff);
    const changed: string[] = [];
    for (const [first, last] of [[0x21, 0x7e], [0xc0, 0x24f], [0x400, 0x4ff]]) {
      for (let code = first; code <= last; code += 1) {
        if (countWords(String.fromCodePoint(code)) !== (before(code) ? 1 : 0)) changed.push(code.toString(16));
      }
    }
    expect(changed).toEqual([]);
  });
});

describe('isSceneBreakText', () => {
  it.each([
    ['center', '* * *', true],
    ['center', '***', true],
    ['center', '#', true],
    ['center', '~ ~ ~', true],
    ['center', '\u2014', true],
    ['center', ' \u00b7 \u2022 = + _ . - \u2013 ', true],
    ['center', '\u00a0*\u00a0', true],
    ['left', '* * *', false],
    ['', '* * *', false],
    ['center', '', false],
    ['center', '   ', false],
    ['center', '* A *', false],
    ['center', '* 1 *', false]
  ])('with alignment %j and text %j is %s', (alignment, text, expected) => {
    expect(isSceneBreakText(alignment, text)).toBe(expected);
  });
});

describe('countChapterWords', () => {
  it('leaves scene breaks out, joins runs without a separator and splits at tabs', () => {
    const editor = newEditor();
    editor.update(
      () => {
        const bolded = $createParagraphNode().append(
          $createTextNode('mid'),
          $createTextNode('dle').toggleFormat('bold'),
          $createTabNode(),
          $createTextNode('after')
        );
        const sceneBreak = $createParagraphNode().setFormat('center').append($createTextNode('* * *'));
        const centred = $createParagraphNode().setFormat('center').append($createTextNode('The End'));
        $getRoot().clear().append(bolded, sceneBreak, centred);
      },
      { discrete: true }
    );
    expect(editor.getEditorState().read(() => countChapterWords($getRoot()))).toBe(4);
  });
});

describe('ChapterWordCounter', () => {
  it('agrees with a full count through edits, block splits, deletions and swapped states', () => {
    const editor = newEditor();
    const counter = new ChapterWordCounter();
    const counts: [number, number][] = [];
    editor.registerUpdateListener(({ editorState, dirtyElements, tags }) => {
      editorState.read(() => {
        const replaced = tags.has(HISTORIC_TAG);
        counts.push([counter.count($getRoot(), dirtyElements, replaced), countChapterWords($getRoot())]);
      });
    });
    const edit = (change: () => void, tag?: string) => editor.update(change, { discrete: true, tag });
    edit(() => $getRoot().clear().append($createParagraphNode().append($createTextNode('one two'))));
    const twoWords = editor.getEditorState();
    // Typing inside an existing run changes the leaf, not its block's object.
    edit(() => $getRoot().getFirstDescendant<TextNode>()?.setTextContent('one two three'));
    edit(() => $getRoot().append($createParagraphNode().append($createTextNode('four'))));
    edit(() => $getRoot().getLastChild<ParagraphNode>()?.setFormat('center'));
    edit(() => $getRoot().getLastDescendant<TextNode>()?.setTextContent('* * *'));
    edit(() => $getRoot().getLastChild<ParagraphNode>()?.setFormat('left'));
    edit(() => $getRoot().getFirstChild()?.remove());
    editor.setEditorState(twoWords, { tag: HISTORIC_TAG });
    for (let i = 0; i < 300; i += 1) {
      edit(() => $getRoot().append($createParagraphNode().append($createTextNode(`w${i} x`))));
      if (i % 7 === 0) edit(() => $getRoot().getFirstChild()?.remove());
    }
    const [incremental, full] = counts.reduce<[number[], number[]]>(
      ([a, b], [x, y]) => [
        [...a, x],
        [...b, y]
      ],
      [[], []]
    );
    expect(incremental).toEqual(full);
    expect(full.slice(0, 8)).toEqual([2, 3, 4, 4, 3, 3, 0, 2]);
  });
});
