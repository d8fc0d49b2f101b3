import { describe, expect, it } from 'vitest';
import { siblingSlugs, slugify, uniqueSlug } from '../../../ui/data/slug';

describe('slugify', () => {
  it.each([
    ['Chapter 1', 'chapter-1'],
    ['  Hello,   World!  ', 'hello-world'],
    ['Part 2: The Return', 'part-2-the-return'],
    ['a_b', 'a-b'],
    ['R&D Notes', 'r-d-notes'],
    ['Ünïcödé Tale', 'ünïcödé-tale'],
    // Each character is lower-cased alone, so a final capital sigma becomes σ, not ς.
    ['ΣΟΦΙΑ', 'σοφια'],
    ['Straße', 'straße'],
    // A combining accent is not a letter: it separates, and at the end it vanishes.
    ['Cafe\u0301', 'cafe'],
    ['Cafe\u0301 Noir', 'cafe-noir'],
    ['Москва 2024', 'москва-2024'],
    ['東京物語', '東京物語'],
    ['שלום עולם', 'שלום-עולם'],
    ['Ⅻ ½ ٣', 'ⅻ-½-٣'],
    // Letters outside the basic plane count once; these have no lower-case form.
    ['𝐀𝐁 Tale', '𝐀𝐁-tale'],
    ['Dragons 🐉 & Knights', 'dragons-knights'],
    ['İstanbul', 'i̇stanbul'],
    ['tab\tand\nnewline\u0000nul', 'tab-and-newline-nul'],
    ['---leading and trailing---', 'leading-and-trailing'],
    ['', 'untitled'],
    ['   ', 'untitled'],
    ['!!!', 'untitled'],
    ['🐉🔥', 'untitled'],
    ['\u0301', 'untitled']
  ])('turns %j into %j', (name, slug) => {
    expect(slugify(name)).toBe(slug);
  });

  it('slugs a 10,000-character name to letters and single hyphens only', () => {
    const name = 'Ab, '.repeat(2500);
    expect(slugify(name)).toBe(Array(2500).fill('ab').join('-'));
  });
});

describe('uniqueSlug', () => {
  it.each([
    ['Chapter 1', [], 'chapter-1'],
    ['Chapter 1', ['chapter-1'], 'chapter-1-2'],
    ['Chapter 1', ['chapter-1', 'chapter-1-2'], 'chapter-1-3'],
    ['x', ['x-2'], 'x'],
    ['x', ['x', 'x-3'], 'x-2'],
    ['', ['untitled'], 'untitled-2'],
    // Taken slugs compare exactly.
    ['Chapter 1', ['Chapter-1', 'chapter-1 '], 'chapter-1']
  ])('makes %j unique among %j as %j', (name, taken, slug) => {
    expect(uniqueSlug(name, taken)).toBe(slug);
  });
});

describe('siblingSlugs', () => {
  it('answers for each new sibling what uniqueSlug answers against the slugs taken so far', () => {
    const names = ['x', 'X', 'x 2', 'x', '', 'x-3', 'x', 'Y', ''];
    const taken = ['x-2', 'untitled'];
    const next = siblingSlugs(taken);
    const oneByOne = [...taken];
    for (const name of names) {
      const expected = uniqueSlug(name, oneByOne);
      expect(next(name)).toBe(expected);
      oneByOne.push(expected);
    }
    expect(oneByOne.slice(taken.length)).toEqual(['x', 'x-3', 'x-2-2', 'x-4', 'untitled-2', 'x-3-2', 'x-5', 'y', 'untitled-3']);
  });

  it('numbers ten thousand siblings of one name in order', () => {
    const next = siblingSlugs([]);
    const slugs = Array.from({ length: 10_000 }, () => next('Same'));
    expect([slugs[0], slugs[1], slugs[9_999]]).toEqual(['same', 'same-2', 'same-10000']);
  });
});
