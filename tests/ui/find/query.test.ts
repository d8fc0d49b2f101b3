import { describe, expect, it } from 'vitest';
import {
  collectMatches,
  compileQuery,
  expandReplacement,
  NO_OPTIONS,
  queryProblem,
  replacementEdits,
  SearchTooLong,
  type FindOptions
} from '../../../ui/find/query';

/** The matched texts of `term` in `text` with `options`. */
function found(text: string, term: string, options: Partial<FindOptions> = {}): string[] {
  const pairs: number[] = [];
  collectMatches(text, compileQuery({ term, ...NO_OPTIONS, ...options }), pairs);
  const out: string[] = [];
  for (let i = 0; i < pairs.length; i += 2) out.push(text.slice(pairs[i], pairs[i + 1]));
  return out;
}

function offsets(text: string, term: string, options: Partial<FindOptions> = {}): number[] {
  const pairs: number[] = [];
  collectMatches(text, compileQuery({ term, ...NO_OPTIONS, ...options }), pairs);
  return pairs;
}

describe('a query', () => {
  it.each([
    ['ignores case by Unicode rules without Match Case', 'Ärger ärger ÄRGER', 'ärger', {}, ['Ärger', 'ärger', 'ÄRGER']],
    ['ignores case in Greek final sigma and Cyrillic alike', 'ΟΔΟΣ οδος Москва МОСКВА', 'οδος', {}, ['ΟΔΟΣ', 'οδος']],
    ['ignores case in Cyrillic', 'Москва МОСКВА', 'москва', {}, ['Москва', 'МОСКВА']],
    ['keeps case with Match Case', 'Cat cat CAT', 'cat', { matchCase: true }, ['cat']],
    ['takes a literal term literally, signs and all', 'a.b a+b (a) a.b', 'a.b', {}, ['a.b', 'a.b']],
    ['takes a literal term with brackets and slashes literally', 'x [1/2] y', '[1/2]', {}, ['[1/2]']],
    ['finds whole words only, with letters of every script around them', 'caf café cafe caf_e 3caf caf.', 'caf', { wholeWord: true }, ['caf', 'caf']],
    ['finds whole words in Cyrillic', 'дом домой дом.', 'дом', { wholeWord: true }, ['дом', 'дом']],
    ['finds whole words next to combining marks as inside the word', 'cafe\u0301 cafe', 'cafe', { wholeWord: true }, ['cafe']],
    ['reads a regular expression', 'cat cot cut', 'c[ao]t', { regex: true }, ['cat', 'cot']],
    ['reads Unicode classes in a regular expression', 'Ωmega 42 ωmega', '\\p{Lu}\\p{Ll}+', { regex: true, matchCase: true }, ['Ωmega']],
    ['lets ^ and $ meet line breaks', 'one\ntwo', '^\\w+$', { regex: true }, ['one', 'two']],
    ['finds a literal term with a line break only across a line break', 'end\nstart end start', 'end\nstart', {}, ['end\nstart']]
  ] as const)('%s', (_name, text, term, options, expected) => {
    expect(found(text, term, options)).toEqual(expected);
  });

  it('says why an expression is not valid, and finds an empty term no problem', () => {
    expect(queryProblem({ term: '(cat', ...NO_OPTIONS, regex: true })).toMatch(/^Not a valid expression: ./u);
    expect(queryProblem({ term: '(cat', ...NO_OPTIONS })).toBeNull();
    expect(queryProblem({ term: '', ...NO_OPTIONS, regex: true })).toBeNull();
  });

  it('finds a very long term, in any case, as a whole word, and not a near miss', () => {
    // Long enough to take the engine's stack as one expression.
    const term = Array.from({ length: 2_500 }, (_, i) => `řeka Word${i}`).join(' ');
    const text = `${term} | ${term.toUpperCase()}y | ${term.slice(0, -1)}`;
    expect(found(text, term).map((match) => match.length)).toEqual([term.length, term.length]);
    expect(found(text, term, { matchCase: true })).toHaveLength(1);
    // Followed by "y", the upper-case copy is no whole word.
    expect(found(text, term, { wholeWord: true })).toEqual([term]);
  });
});

describe('empty matches', () => {
  it.each([
    ['^ at every line start', 'ab\ncd', '^', [0, 0, 3, 3]],
    ['$ at every line end', 'ab\ncd', '$', [2, 2, 5, 5]],
    ['\\b at every word edge', 'ab cd', '\\b', [0, 0, 2, 2, 3, 3, 5, 5]],
    ['a* between the a runs', 'baab', 'a*', [0, 0, 1, 3, 3, 3, 4, 4]],
    ['(?:) at every place, once', 'ab', '(?:)', [0, 0, 1, 1, 2, 2]],
    ['(?:) once in an empty text', '', '(?:)', [0, 0]],
    // Stepping on by one UTF-16 unit would stop inside the emoji's pair.
    ['(?:) at whole characters only', 'a\u{1f600}b', '(?:)', [0, 0, 1, 1, 3, 3, 4, 4]]
  ] as const)('end: %s', (_name, text, term, expected) => {
    expect(offsets(text, term, { regex: true })).toEqual(expected);
  });

  it('stop at the limit', () => {
    const pairs: number[] = [];
    expect(collectMatches('x'.repeat(100), compileQuery({ term: '', ...NO_OPTIONS, regex: true }), pairs, 10)).toBe(10);
    expect(pairs).toHaveLength(20);
  });
});

describe('the time a search may take', () => {
  it('ends with SearchTooLong once the deadline has passed', () => {
    const pattern = compileQuery({ term: 'a', ...NO_OPTIONS });
    expect(() => collectMatches('aaaa', pattern, [], Infinity, performance.now() - 1)).toThrow(SearchTooLong);
    expect(() => replacementEdits('aaaa', pattern, 'b', false, performance.now() - 1)).toThrow(SearchTooLong);
  });
});

describe('a replacement', () => {
  const match = (text: string, source: string) => new RegExp(source, 'u').exec(text)!;

  it.each([
    ['$1 and $2 from the groups', 'Smith, John', '(\\w+), (\\w+)', '$2 $1', 'John Smith'],
    ['$& for the whole match', 'cat', 'c.t', '[$&]', '[cat]'],
    ['$$ for a dollar sign', 'cat', 'cat', '$$5', '$5'],
    ['$<name> from a named group', 'cat', '(?<first>c)', '<$<first>>', '<c>'],
    ['$10 as group 1 and a 0 when there are fewer than ten groups', 'ab', '(a)(b)', '$10', 'a0'],
    ['$0 and $3 literally when there is no such group', 'ab', '(a)(b)', '$0$3', '$0$3'],
    ['an empty text for a group that took part in nothing', 'b', '(a)?b', '[$1]', '[]'],
    ['the text before and after the match', 'xay', 'a', "$`|$'", 'x|y']
  ] as const)('puts %s', (_name, text, source, template, expected) => {
    expect(expandReplacement(template, match(text, source))).toBe(expected);
  });

  it('is taken literally without Regular Expression', () => {
    const pattern = compileQuery({ term: 'cat', ...NO_OPTIONS });
    expect(replacementEdits('a cat', pattern, '$1 $&', false)).toEqual([{ start: 2, end: 5, text: '$1 $&' }]);
  });
});
