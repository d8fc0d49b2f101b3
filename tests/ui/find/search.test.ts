import { describe, expect, it } from 'vitest';
import { contentBlockTexts } from '../../../ui/find/blocks';
import { NO_OPTIONS, SearchTooLong, type FindQuery } from '../../../ui/find/query';
import { Corpus, editsByText, editTexts, searchTexts } from '../../../ui/find/search';
import { content, paragraph, text } from '../export/support/fixtures';

const query = (term: string, options: Partial<FindQuery> = {}): FindQuery => ({ term, ...NO_OPTIONS, ...options });
const stored = (...blocks: string[]) => JSON.stringify(content(...blocks.map((block) => paragraph([text(block)]))));

describe('searching the blocks of a chapter', () => {
  it('answers each match with its block, in order, up to the limit', () => {
    expect(Array.from(searchTexts(['a cat', '', 'cat cat'], query('cat')).matches)).toEqual([0, 2, 5, 2, 0, 3, 2, 4, 7]);
    const capped = searchTexts(['cat cat', 'cat'], query('cat'), Infinity, 2);
    expect(Array.from(capped.matches)).toEqual([0, 0, 3, 0, 4, 7]);
    expect(capped.capped).toBe(true);
  });

  it('answers the edits of the blocks that hold a match only, each with what it writes', () => {
    const regex = editTexts(['no', 'a b', 'b c b'], query('(\\w) b', { regex: true }), '$1$1');
    expect([...editsByText(regex, '$1$1')]).toEqual([
      [1, [{ start: 0, end: 3, text: 'aa' }]],
      [2, [{ start: 2, end: 5, text: 'cc' }]]
    ]);
    const literal = editTexts(['a b', 'b'], query('b'), '$1');
    expect(literal.texts).toBeNull();
    expect([...editsByText(literal, '$1')]).toEqual([
      [0, [{ start: 2, end: 3, text: '$1' }]],
      [1, [{ start: 0, end: 1, text: '$1' }]]
    ]);
  });

  it('gives up past its deadline', () => {
    expect(() => searchTexts(['cat'], query('cat'), performance.now() - 1)).toThrow(SearchTooLong);
  });
});

describe('a corpus of chapters', () => {
  const corpus = new Corpus([stored('The fox.', 'no'), 'null', 'not json at all', stored('fox and fox')]);

  it('lists the matches of each chapter, by block', () => {
    const found = corpus.search(query('fox'));
    expect(found.total).toBe(3);
    expect(found.chapters.map(({ chapter, matches }) => ({ chapter, matches: Array.from(matches) }))).toEqual([
      { chapter: 0, matches: [0, 4, 7] },
      { chapter: 3, matches: [0, 0, 3, 0, 8, 11] }
    ]);
  });

  it('stops listing at the limit, and says so', () => {
    const found = corpus.search(query('fox'), Infinity, 2);
    expect(found.total).toBe(2);
    expect(found.capped).toBe(true);
  });

  it('replaces in the chapters that hold a match, and only those', () => {
    const replaced = corpus.replace(query('fox'), 'cat');
    expect(replaced.map(({ chapter, count, content: text }) => ({ chapter, count, blocks: contentBlockTexts(JSON.parse(text)) }))).toEqual([
      { chapter: 0, count: 1, blocks: ['The cat.', 'no'] },
      { chapter: 3, count: 2, blocks: ['cat and cat'] }
    ]);
  });

  it('replaces beyond the listing limit', () => {
    const many = new Corpus([stored('x '.repeat(300))]);
    expect(many.search(query('x'), Infinity, 10).total).toBe(10);
    expect(many.replace(query('x'), 'y')[0].count).toBe(300);
  });
});
