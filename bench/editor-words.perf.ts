/**
 * The editor's word count after each change of a 150,000-word chapter: counted over the whole
 * chapter, and kept per block so that only the blocks a change touched are counted again.
 */
import { createHeadlessEditor } from '@lexical/headless';
import { HeadingNode } from '@lexical/rich-text';
import { $getRoot, type TextNode } from 'lexical';
import { it } from 'vitest';
import { ChapterWordCounter, countChapterWords, countWords } from '../ui/editor/words';
import { chapterOfWords, median, ms, percentile } from './window/fixtures';

const WORDS = 150_000;
const CHANGES = 300;
const TEXT_PASSES = 20;

/** One sentence per script, each block of the texts below holding one. */
const SENTENCES: Record<string, string> = {
  Latin: 'The quick brown fox jumps over the lazy dog, and then it rests a while.',
  Greek: 'Η γρήγορη καφέ αλεπού πηδάει πάνω από το τεμπέλικο σκυλί.',
  Chinese: '敏捷的棕色狐狸跳过了懒狗，然后休息了一会儿。',
  Japanese: '素早い茶色のキツネが怠け者の犬を飛び越えた。'
};

function report(line: string): void {
  process.stdout.write(`[bench word-count] ${line}\n`);
}

it('counts the words of a 150,000-word chapter after each keystroke', () => {
  const editor = createHeadlessEditor({ namespace: 'QuorTolvane', nodes: [HeadingNode], onError: (error) => { throw error; } });
  editor.setEditorState(editor.parseEditorState(JSON.stringify(chapterOfWords(WORDS))));
  const counter = new ChapterWordCounter();
  const full: number[] = [];
  const incremental: number[] = [];
  let last = [0, 0];
  editor.registerUpdateListener(({ editorState, dirtyElements }) => {
    editorState.read(() => {
      let start = performance.now();
      const whole = countChapterWords($getRoot());
      full.push(performance.now() - start);
      start = performance.now();
      const kept = counter.count($getRoot(), dirtyElements, false);
      incremental.push(performance.now() - start);
      last = [whole, kept];
    });
  });
  for (let i = 0; i < CHANGES; i += 1) {
    editor.update(
      () => {
        const run = $getRoot().getLastDescendant<TextNode>();
        run?.setTextContent(`${run.getTextContent()}${i % 7 === 0 ? ' ' : 'x'}`);
      },
      { discrete: true }
    );
  }
  if (last[0] !== last[1]) throw new Error(`counts differ: ${last[0]} and ${last[1]}`);
  // The first change counts every block once; later ones only the block typed in.
  const steady = incremental.slice(1);
  report(`whole chapter per change: median ${ms(median(full))}, p99 ${ms(percentile(full, 99))} over ${CHANGES}`);
  report(`per block, kept between changes: median ${ms(median(steady))}, p99 ${ms(percentile(steady, 99))}; first count ${ms(incremental[0])}`);
  report(`ratio whole / kept (median): ${(median(full) / median(steady)).toFixed(1)}`);
});

it('counts plain texts of several scripts, the work each block costs', () => {
  // About 150,000 words of each script, one sentence per block as the editor counts blocks.
  for (const [script, sentence] of Object.entries(SENTENCES)) {
    const blocks = Array.from({ length: Math.ceil(WORDS / 12) }, () => sentence);
    const times: number[] = [];
    let words = 0;
    for (let pass = 0; pass < TEXT_PASSES; pass += 1) {
      const start = performance.now();
      words = 0;
      for (const block of blocks) words += countWords(block);
      times.push(performance.now() - start);
    }
    report(`${script}: ${blocks.length} blocks, ${words} words, median ${ms(median(times))} per pass over ${TEXT_PASSES}`);
  }
});
