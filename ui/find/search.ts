/**
 * The searches themselves, run in the search worker: over the blocks of the chapter in the
 * editor, and over every chapter of a workspace (its corpus, parsed once and kept).
 */
import type { ChapterContent } from '../data/types';
import { contentBlockTexts, replaceInContent } from './blocks';
import { collectMatches, compileQuery, replacementEdits, type Edit, type FindQuery } from './query';

/** Matches of one search beyond this many are not listed or drawn; Replace All still reaches them all. */
export const MATCH_LIMIT = 250_000;

/** Matches in a list of texts: block index, start and end of each, in order. */
export interface TextMatches {
  /** Triples: text index, start, end. */
  matches: Int32Array;
  /** Whether the search stopped at `MATCH_LIMIT`. */
  capped: boolean;
}

/** The matches of `query` in `texts`; throws SearchTooLong past `deadline` (performance.now). */
export function searchTexts(texts: readonly string[], query: FindQuery, deadline = Infinity, limit = MATCH_LIMIT): TextMatches {
  const pattern = compileQuery(query);
  const found: number[] = [];
  const pairs: number[] = [];
  let total = 0;
  for (let index = 0; index < texts.length && total < limit; index += 1) {
    pairs.length = 0;
    const added = collectMatches(texts[index], pattern, pairs, limit - total, deadline);
    for (let i = 0; i < pairs.length; i += 2) found.push(index, pairs[i], pairs[i + 1]);
    total += added;
  }
  return { matches: Int32Array.from(found), capped: total >= limit };
}

/** The replacement edits of a list of texts, compact for the way out of the worker. */
export interface TextEdits {
  /** Triples: text index, start, end. */
  edits: Int32Array;
  /** What each edit writes, in order; null when each writes the replacement as given. */
  texts: string[] | null;
}

/** The edits that replace every match of `query` in `texts` by `replacement`. */
export function editTexts(texts: readonly string[], query: FindQuery, replacement: string, deadline = Infinity): TextEdits {
  const pattern = compileQuery(query);
  const found: number[] = [];
  const written: string[] = [];
  texts.forEach((text, index) => {
    for (const edit of replacementEdits(text, pattern, replacement, query.regex, deadline)) {
      found.push(index, edit.start, edit.end);
      written.push(edit.text);
    }
  });
  return { edits: Int32Array.from(found), texts: query.regex ? written : null };
}

/** The edits of `edits` by text index, each writing what it says or else `replacement`. */
export function editsByText({ edits, texts }: TextEdits, replacement: string): Map<number, Edit[]> {
  const out = new Map<number, Edit[]>();
  for (let i = 0; i < edits.length; i += 3) {
    let list = out.get(edits[i]);
    if (!list) out.set(edits[i], (list = []));
    list.push({ start: edits[i + 1], end: edits[i + 2], text: texts ? texts[i / 3] : replacement });
  }
  return out;
}

/** One chapter's matches in a corpus search. */
export interface ChapterMatches {
  /** The chapter's place in the corpus. */
  chapter: number;
  /** Triples: block index, start, end. */
  matches: Int32Array;
}

export interface CorpusMatches {
  chapters: ChapterMatches[];
  total: number;
  capped: boolean;
}

/** One changed chapter of a corpus replace: its new stored text, and how many matches it replaced. */
export interface ReplacedText {
  chapter: number;
  content: string;
  count: number;
}

/** The chapters of a workspace, each as stored (JSON text), with the text of its blocks. */
export class Corpus {
  readonly #contents: readonly string[];
  readonly #blocks: string[][];

  constructor(contents: readonly string[]) {
    this.#contents = contents;
    this.#blocks = contents.map((text) => contentBlockTexts(parseOrNull(text)));
  }

  search(query: FindQuery, deadline = Infinity, limit = MATCH_LIMIT): CorpusMatches {
    const pattern = compileQuery(query);
    const chapters: ChapterMatches[] = [];
    const pairs: number[] = [];
    let total = 0;
    for (let chapter = 0; chapter < this.#blocks.length && total < limit; chapter += 1) {
      const found: number[] = [];
      this.#blocks[chapter].forEach((text, block) => {
        if (total >= limit) return;
        pairs.length = 0;
        total += collectMatches(text, pattern, pairs, limit - total, deadline);
        for (let i = 0; i < pairs.length; i += 2) found.push(block, pairs[i], pairs[i + 1]);
      });
      if (found.length > 0) chapters.push({ chapter, matches: Int32Array.from(found) });
    }
    return { chapters, total, capped: total >= limit };
  }

  /** Every chapter that changes when each match is replaced, with its new stored text. */
  replace(query: FindQuery, replacement: string, deadline = Infinity): ReplacedText[] {
    const pattern = compileQuery(query);
    const out: ReplacedText[] = [];
    this.#contents.forEach((text, chapter) => {
      // Only a chapter with a match is read whole again.
      if (!this.#blocks[chapter].some((block) => collectMatches(block, pattern, [], 1, deadline) > 0)) return;
      const replaced = replaceInContent(parseOrNull(text), (block) => replacementEdits(block, pattern, replacement, query.regex, deadline));
      if (replaced) out.push({ chapter, content: JSON.stringify(replaced.content), count: replaced.count });
    });
    return out;
  }
}

/** Stored text that is not JSON holds nothing find can reach; the editor cannot show it either. */
function parseOrNull(text: string): ChapterContent | null {
  try {
    return JSON.parse(text) as ChapterContent | null;
  } catch {
    return null;
  }
}
