/**
 * What the user looks for, as one regular expression, and the matches of it in a text. Shared by
 * the page and the search worker, so both find exactly the same.
 */

export interface FindOptions {
  matchCase: boolean;
  wholeWord: boolean;
  regex: boolean;
}

export interface FindQuery extends FindOptions {
  term: string;
}

export const NO_OPTIONS: FindOptions = { matchCase: false, wholeWord: false, regex: false };

/** A term the user wrote as a regular expression that is not one. */
export class InvalidExpression extends Error {}

// Letters, marks and digits of every script, and the joining punctuation such as "_": a whole
// word has none of them right before or after it.
const WORD_CHARACTER = String.raw`[\p{L}\p{M}\p{N}\p{Pc}]`;

const SYNTAX_CHARACTERS = /[\\^$.*+?()[\]{}|/]/g;

/** `text` as a pattern that matches it literally. */
export function escapeTerm(text: string): string {
  return text.replace(SYNTAX_CHARACTERS, '\\$&');
}

/** What finds the matches: a global expression, or one that behaves as one. */
export interface Pattern {
  lastIndex: number;
  exec(text: string): RegExpExecArray | null;
}

/**
 * Literal terms longer than this many characters are matched piece by piece: the engines run
 * out of stack on one expression of some thousands of characters (an author pastes a paragraph).
 */
const LITERAL_PIECE = 1_000;

const BEFORE_WORD = `(?<!${WORD_CHARACTER})`;
const AFTER_WORD = `(?!${WORD_CHARACTER})`;

/**
 * The query as one global expression. Without Match Case, case is ignored by Unicode's case
 * folding; with Regular Expression, ^ and $ also meet line breaks. Throws InvalidExpression for
 * an expression that does not compile, with the engine's reason.
 */
export function compileQuery({ term, matchCase, wholeWord, regex }: FindQuery): Pattern {
  const flags = `gu${matchCase ? '' : 'i'}${regex ? 'm' : ''}`;
  if (!regex) {
    const pieces = literalPieces(term);
    if (pieces.length > 1) return new PiecewiseLiteral(pieces, flags, wholeWord);
  }
  const source = regex ? term : escapeTerm(term);
  try {
    return new RegExp(wholeWord ? `${BEFORE_WORD}(?:${source})${AFTER_WORD}` : source, flags);
  } catch (error) {
    const reason = error instanceof Error ? error.message : String(error);
    // Engines prefix their own words and sometimes the whole expression.
    throw new InvalidExpression(reason.replace(/^Invalid regular expression:\s*(\/.*\/[a-z]*:\s*)?/u, ''));
  }
}

/** `term` cut into pieces of whole characters (so that case folds within each), escaped. */
function literalPieces(term: string): string[] {
  const characters = Array.from(term);
  const pieces: string[] = [];
  for (let at = 0; at < characters.length; at += LITERAL_PIECE) pieces.push(escapeTerm(characters.slice(at, at + LITERAL_PIECE).join('')));
  return pieces;
}

/** A long literal term: its first piece is searched for, each next one must follow right after. */
class PiecewiseLiteral implements Pattern {
  lastIndex = 0;
  readonly #first: RegExp;
  readonly #rest: RegExp[];

  constructor(pieces: string[], flags: string, wholeWord: boolean) {
    const last = pieces.length - 1;
    this.#first = new RegExp(wholeWord ? BEFORE_WORD + pieces[0] : pieces[0], flags);
    this.#rest = pieces.slice(1).map((piece, index) => new RegExp(wholeWord && index + 1 === last ? piece + AFTER_WORD : piece, `${flags}y`.replace('g', '')));
  }

  exec(text: string): RegExpExecArray | null {
    this.#first.lastIndex = this.lastIndex;
    for (let start = this.#first.exec(text); start !== null; start = this.#first.exec(text)) {
      let end = start.index + start[0].length;
      const whole = this.#rest.every((piece) => {
        piece.lastIndex = end;
        const next = piece.exec(text);
        if (next) end += next[0].length;
        return next !== null;
      });
      if (whole) {
        this.lastIndex = end;
        return Object.assign([text.slice(start.index, end)], { index: start.index, input: text }) as unknown as RegExpExecArray;
      }
      this.#first.lastIndex = start.index + codePointLength(text, start.index);
    }
    this.lastIndex = 0;
    return null;
  }
}

/** Why `query` cannot be searched for, or null when it can (an empty term finds nothing, and is no error). */
export function queryProblem(query: FindQuery): string | null {
  if (query.term === '') return null;
  try {
    compileQuery(query);
    return null;
  } catch (error) {
    return `Not a valid expression: ${(error as Error).message}`;
  }
}

/** How long one search may take before it counts as running away. */
export const SEARCH_TIME_LIMIT_MS = 3_000;

export const TOO_LONG_TEXT = 'This expression takes too long';

/** A search that ran past its time: an expression that backtracks without end. */
export class SearchTooLong extends Error {
  constructor() {
    super(TOO_LONG_TEXT);
  }
}

/**
 * Attempts at a match that take this long are backtracking without end. The web view's engine
 * gives such an attempt up after about a second and answers no match, which would read as
 * "No matches"; no attempt over one block of honest text comes near it.
 */
const ATTEMPT_LIMIT_MS = 200;
/** The time is looked at after this many matches, and after every attempt that finds none. */
const MATCHES_BETWEEN_CHECKS = 64;

/**
 * `pattern.exec` over one text, watched: throws SearchTooLong when the attempts since the last
 * look at the time took too long, or `deadline` (performance.now) passed.
 */
function watchedExec(pattern: Pattern, text: string, deadline: number): () => RegExpExecArray | null {
  let since = performance.now();
  let found = 0;
  return () => {
    const match = pattern.exec(text);
    if (match === null || ++found % MATCHES_BETWEEN_CHECKS === 0) {
      const now = performance.now();
      if (now - since > ATTEMPT_LIMIT_MS || now > deadline) throw new SearchTooLong();
      since = now;
    }
    return match;
  };
}

/** The object replacement character stands for anything in a block that is not text: no match crosses it. */
export const BARRIER = '\ufffc';

/**
 * Start and end offsets of the matches of `pattern` (global) in `text`, in pairs, appended to
 * `into`, at most `limit` matches; answers how many were added. An empty match counts, and the
 * search then goes on one character later, so expressions such as ^ or a* end. Throws
 * SearchTooLong past `deadline` (performance.now) or for an attempt that runs away.
 */
export function collectMatches(text: string, pattern: Pattern, into: number[], limit = Infinity, deadline = Infinity): number {
  let added = 0;
  pattern.lastIndex = 0;
  const barriers = text.includes(BARRIER);
  const next = watchedExec(pattern, text, deadline);
  for (let match = next(); match !== null && added < limit; match = next()) {
    const start = match.index;
    const end = start + match[0].length;
    if (end === start) pattern.lastIndex = end + codePointLength(text, end);
    if (barriers && text.slice(start, end).includes(BARRIER)) continue;
    into.push(start, end);
    added += 1;
  }
  return added;
}

function codePointLength(text: string, at: number): number {
  const code = text.codePointAt(at);
  return code !== undefined && code > 0xffff ? 2 : 1;
}

/** One match and what replaces it, in the offsets of the text it was found in. */
export interface Edit {
  start: number;
  end: number;
  text: string;
}

/**
 * The edits that replace every match of `pattern` in `text` by `replacement`: literally, or with
 * Regular Expression on, with $1 to $99, $<name>, $& and $$ standing for what the match holds.
 * Throws SearchTooLong as `collectMatches` does.
 */
export function replacementEdits(text: string, pattern: Pattern, replacement: string, regex: boolean, deadline = Infinity): Edit[] {
  const edits: Edit[] = [];
  pattern.lastIndex = 0;
  const barriers = text.includes(BARRIER);
  const next = watchedExec(pattern, text, deadline);
  for (let match = next(); match !== null; match = next()) {
    const start = match.index;
    const end = start + match[0].length;
    if (end === start) pattern.lastIndex = end + codePointLength(text, end);
    if (barriers && text.slice(start, end).includes(BARRIER)) continue;
    edits.push({ start, end, text: regex ? expandReplacement(replacement, match) : replacement });
  }
  return edits;
}

const SUBSTITUTION = /\$(\$|&|`|'|\d{1,2}|<[^>]*>)/gu;

/** `template` with the $ forms of a replacement filled in from `match`, as the script's own replace does. */
export function expandReplacement(template: string, match: RegExpExecArray): string {
  const groups = match.length - 1;
  return template.replace(SUBSTITUTION, (whole, token: string) => {
    if (token === '$') return '$';
    if (token === '&') return match[0];
    if (token === '`') return match.input.slice(0, match.index);
    if (token === "'") return match.input.slice(match.index + match[0].length);
    if (token.startsWith('<')) {
      if (!match.groups) return whole;
      return match.groups[token.slice(1, -1)] ?? '';
    }
    // $nn names group nn when there is one, else group n followed by the digit.
    const two = Number(token);
    if (token.length === 2 && two >= 1 && two <= groups) return match[two] ?? '';
    const one = Number(token[0]);
    if (one >= 1 && one <= groups) return (match[one] ?? '') + token.slice(1);
    return whole;
  });
}
