import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { buildRoot } from './support/first-screen.mjs';

// What makes a child's style hang on its siblings, such that WebKit restyles others when one comes or
// goes: later siblings for :nth-*() and the sibling combinators, the new last child with all it holds
// for :last-child and the like. (A new first child is only ever the one element.)
const SIBLING_BOUND = /:(?:last-child|only-child|nth-child|nth-last-child|last-of-type|only-of-type|nth-of-type|nth-last-of-type)\b/u;
const SCOPED_BLOCK = /^@(?:media|layer|supports|container|scope|starting-style)\b/u;

/** The index just past the group that opens at `from` ((, [ or {), skipping strings and escapes inside it. */
function skipGroup(css: string, from: number): number {
  const closing: Record<string, string> = { '(': ')', '[': ']', '{': '}' };
  const stack = [closing[css[from]]];
  let i = from + 1;
  for (; i < css.length && stack.length > 0; i += 1) {
    const c = css[i];
    if (c === '\\') i += 1;
    else if (c === '"' || c === "'") i = css.indexOf(c, i + 1);
    else if (c in closing) stack.push(closing[c]);
    else if (c === stack.at(-1)) stack.pop();
  }
  return i;
}

/** Splits `text` at each top-level character that `at` accepts, outside groups, strings and escapes. */
function splitTopLevel(text: string, at: (c: string) => boolean): string[] {
  const parts: string[] = [];
  let start = 0;
  for (let i = 0; i < text.length; i += 1) {
    const c = text[i];
    if (c === '\\') i += 1;
    else if (c === '(' || c === '[') i = skipGroup(text, i) - 1;
    else if (at(c)) {
      parts.push(text.slice(start, i));
      start = i + 1;
    }
  }
  return [...parts, text.slice(start)];
}

/** The selector lists of every style rule, inside @media, @layer and the like; keyframes and descriptors left out. */
function selectorLists(css: string): string[] {
  const found: string[] = [];
  let i = 0;
  while (i < css.length) {
    const open = css.indexOf('{', i);
    const semicolon = css.indexOf(';', i);
    if (open < 0) break;
    if (semicolon >= 0 && semicolon < open) {
      i = semicolon + 1;
      continue;
    }
    const prelude = css.slice(i, open).trim();
    const end = skipGroup(css, open);
    if (SCOPED_BLOCK.test(prelude)) found.push(...selectorLists(css.slice(open + 1, end - 1)));
    else if (!prelude.startsWith('@')) found.push(prelude);
    i = end;
  }
  return found;
}

/** `text` without its parenthesised and bracketed groups, escaped characters made plain letters. */
function withoutGroups(text: string): string {
  let plain = '';
  for (let i = 0; i < text.length; i += 1) {
    if (text[i] === '\\') {
      plain += 'x';
      i += 1;
    } else if (text[i] === '(') i = skipGroup(text, i) - 1;
    else plain += text[i];
  }
  return plain;
}

/** The last compound selector of `selector` and the combinator before it (" ", ">", "+", "~" or "" for none). */
function subjectOf(selector: string): { subject: string; combinator: string } {
  const parts = splitTopLevel(selector, (c) => c === ' ' || c === '>' || c === '+' || c === '~');
  const subject = parts.at(-1)!;
  if (parts.length === 1) return { subject, combinator: '' };
  // The separators between the compounds: a run of blanks around at most one of >, + and ~.
  const between = selector.slice(0, selector.length - subject.length).trimEnd();
  const last = between.at(-1)!;
  return { subject, combinator: '>+~'.includes(last) ? last : ' ' };
}

/** Whether `selector` applies to any element whatever its own name, classes and attributes, by its siblings. */
function restylesSiblings(selector: string): boolean {
  const { subject, combinator } = subjectOf(selector.trim());
  // A type, class, id or attribute in the subject itself leaves other elements alone.
  if (/^[a-z]|[.#[]/iu.test(withoutGroups(subject))) return false;
  const inner = /^:(?:where|is)\((.*)\)$/u.exec(subject);
  if (inner) return splitTopLevel(inner[1], (c) => c === ',').some(restylesSiblings);
  return combinator === '+' || combinator === '~' || SIBLING_BOUND.test(subject);
}

/**
 * The selectors whose subject is any element and which hang on its siblings: WebKit checks them
 * against every element of the page, and then restyles whole lists, or the whole page when a
 * dialog leaves the body, as a sibling comes or goes.
 */
function siblingBoundOnEveryElement(css: string): string[] {
  return selectorLists(css.replace(/\/\*[\s\S]*?\*\//gu, ''))
    .flatMap((list) => splitTopLevel(list, (c) => c === ','))
    .map((selector) => selector.trim())
    .filter(restylesSiblings);
}

describe('siblingBoundOnEveryElement', () => {
  it.each([
    [':where(.space-y-1>:not(:last-child)){margin:0}', [':where(.space-y-1>:not(:last-child))']],
    [':where(.space-y-1 > * + *){margin:0}:where(.space-y-2>*+*){margin:0}', [':where(.space-y-1 > * + *)', ':where(.space-y-2>*+*)']],
    ['@layer utilities{.a>:nth-child(2),li:last-child{color:red}}.b ~ *{x:y}', ['.a>:nth-child(2)', '.b ~ *']],
    [':where(.space-y-1>:not(:first-child)){margin:0}@keyframes k{0%{opacity:0}to{opacity:1}}', []],
    ['.\\[\\&\\>span\\:last-child\\]\\:truncate>span:last-child{overflow:hidden}', []],
    ['.sonner-loading-bar:nth-child(2){x:y}[data-a] [data-button]:first-of-type{x:y}', []],
    [':is(:where(.peer):disabled ~ .peer-disabled\\:opacity-50){opacity:.5}', []]
  ])('finds in %s: %j', (css, expected) => {
    expect(siblingBoundOnEveryElement(css)).toEqual(expected);
  });
});

describe('the built style sheet (build/, from `npm run build`)', () => {
  it('has no rule that makes the style of any element hang on its siblings', () => {
    const folder = join(buildRoot, '_app', 'immutable', 'assets');
    const sheets = readdirSync(folder).filter((name) => name.endsWith('.css'));
    expect(sheets.length).toBeGreaterThan(0);
    for (const sheet of sheets) expect(siblingBoundOnEveryElement(readFileSync(join(folder, sheet), 'utf8'))).toEqual([]);
  });
});
