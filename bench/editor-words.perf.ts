/**
 * The editor's word count after each change of a 150,000-word chapter: counted over the whole
 * chapter, and kept per block so that only the blocks a change touched are counted again.
 */
import { createHeadlessEditor } from '@lexical/headless';
import { HeadingNode } from '@lexical/rich-text';
import { $getRoot, type TextNode } from 'lexical';
import { it } from 'vitest';
import { ChapterWordCounter, countChapterWords } from '../ui/editor/words';
import { chapterOfWords, median, ms, percentile } from './window/fixtures';

const WORDS = 150_000;
const CHANGES = 300;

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
