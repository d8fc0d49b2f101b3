import { describe, expect, it } from 'vitest';
import { blockText, contentBlockTexts, replaceInContent, replaceInLeaves, type SerializedLeaf } from '../../../ui/find/blocks';
import { BARRIER, compileQuery, NO_OPTIONS, replacementEdits, type Edit } from '../../../ui/find/query';
import { br, content, heading, paragraph, tab, text } from '../export/support/fixtures';

const BOLD = 1;
const ITALIC = 2;

/** The runs of a block as "text/format", tabs as "\t/format", line breaks as "\n". */
function runs(leaves: SerializedLeaf[]): string[] {
  return leaves.map((leaf) => (leaf.type === 'linebreak' ? '\n' : `${leaf.text}/${leaf.format}`));
}

/** The edits replacing every `term` (literally) in the block's text by `by`. */
function editsFor(children: SerializedLeaf[], term: string, by: string, regex = false): Edit[] {
  return replacementEdits(blockText(children), compileQuery({ term, ...NO_OPTIONS, regex }), by, regex);
}

const leaves = (...children: unknown[]) => children as SerializedLeaf[];

describe('the text of a block', () => {
  it('joins runs and tabs, gives a line break a line feed and anything else a barrier', () => {
    const other = { type: 'link', children: [text('x')], version: 1 };
    expect(blockText(leaves(tab(), text('a'), br(), text('b', BOLD), other))).toBe(`\ta\nb${BARRIER}`);
  });

  it('is one per top-level block of stored content, none for content without blocks', () => {
    expect(contentBlockTexts(content(heading([text('One')]), paragraph([]), paragraph([text('a'), text('b', ITALIC)])))).toEqual(['One', '', 'ab']);
    expect(contentBlockTexts(null)).toEqual([]);
    expect(contentBlockTexts({ root: {} } as never)).toEqual([]);
  });
});

describe('replacing in a block', () => {
  it.each([
    ['inside one run', leaves(text('a cat sat')), 'cat', 'dog', ['a dog sat/0']],
    ['across runs, in the format of the first character', leaves(text('A bo'), text('ld', BOLD), text(' move')), 'bold', 'brave', ['A brave move/0']],
    ['across runs starting bold', leaves(text('A '), text('Bo', BOLD), text('ld move')), 'bold', 'brave', ['A /0', 'brave/1', ' move/0']],
    ['over three runs, the middle one gone', leaves(text('xa'), text('b', ITALIC), text('cy')), 'abc', 'Z', ['xZy/0']],
    ['with nothing, the emptied run gone', leaves(text('keep '), text('drop', BOLD), text(' keep')), 'drop', '', ['keep  keep/0']],
    ['starting on a tab, in the tab’s format', leaves(text('x'), { ...tab(), format: ITALIC }, text('y', BOLD)), '\ty', '-', ['x/0', '-/2']],
    ['starting on a line break, in the format of the run after it', leaves(text('a'), br(), text('b', BOLD)), '\nb', ' B', ['a/0', ' B/1']],
    ['with line feeds and tabs as line breaks and tab nodes', leaves(text('a-b')), '-', '\n\t', ['a/0', '\n', '\t/0', 'b/0']],
    ['at every place of an empty match, also at the end', leaves(text('ab', BOLD)), '$', '!', ['ab!/1']]
  ] as const)('%s', (_name, children, term, by, expected) => {
    const regex = term === '$';
    expect(runs(replaceInLeaves(children, editsFor(children as SerializedLeaf[], term, by, regex)))).toEqual(expected);
  });

  it('keeps a run’s own fields where its text is only cut', () => {
    const run = { ...text('a cat', BOLD), style: 'color: red', mode: 'normal' };
    const [first] = replaceInLeaves(leaves(run), [{ start: 2, end: 5, text: 'dog' }]);
    expect(first).toMatchObject({ text: 'a dog', format: BOLD, style: 'color: red', type: 'text', detail: 0 });
  });

  it('writes into an empty block at its start', () => {
    expect(runs(replaceInLeaves([], [{ start: 0, end: 0, text: '> ' }]))).toEqual(['> /0']);
  });
});

describe('replacing in stored content', () => {
  const pattern = compileQuery({ term: 'fox', ...NO_OPTIONS });
  const editsOf = (block: string) => replacementEdits(block, pattern, 'hound', false);

  it('changes only the blocks with a match and keeps every block’s own fields', () => {
    const before = content(heading([text('The fox')], 'h2'), paragraph([text('no animal')]), paragraph([text('fox')], 'center'));
    const replaced = replaceInContent(before, editsOf)!;
    expect(replaced.count).toBe(2);
    expect(contentBlockTexts(replaced.content)).toEqual(['The hound', 'no animal', 'hound']);
    const blocks = (replaced.content as unknown as { root: { children: Record<string, unknown>[] } }).root.children;
    expect(blocks[0]).toMatchObject({ type: 'heading', tag: 'h2' });
    expect(blocks[2]).toMatchObject({ type: 'paragraph', format: 'center' });
    // The content it was given is left as it was.
    expect(contentBlockTexts(before)).toEqual(['The fox', 'no animal', 'fox']);
  });

  it('answers null when nothing matches', () => {
    expect(replaceInContent(content(paragraph([text('cat')])), editsOf)).toBeNull();
    expect(replaceInContent(null, editsOf)).toBeNull();
  });
});
