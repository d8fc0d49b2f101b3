import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { buildRoot } from './support/first-screen.mjs';

const POSITIONAL = /:(?:first|last|only|nth|nth-last)-(?:child|of-type)\b/u;
const SCOPED_BLOCK = /^@(?:media|layer|supports|container|scope|starting-style)\b/u;

/** The text between `from` and its matching closing character, skipping strings and escapes. */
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

/**
 * The selectors whose subject is any element and which look at its place among its siblings
 * (:last-child, :nth-child(), ...): WebKit checks them against every element of the page and
 * then restyles whole lists when a sibling comes or goes.
 */
function positionalOnEveryElement(css: string): string[] {
  return selectorLists(css.replace(/\/\*[\s\S]*?\*\//gu, ''))
    .flatMap((list) => splitTopLevel(list, (c) => c === ','))
    .map((selector) => selector.trim())
    .filter((selector) => {
      const subject = splitTopLevel(selector, (c) => c === ' ' || c === '>' || c === '+' || c === '~').at(-1) ?? '';
      // A type, class, id or attribute in the subject itself leaves other elements alone.
      const narrowed = /^[a-z]|[.#[]/iu.test(withoutGroups(subject));
      return POSITIONAL.test(subject) && !narrowed;
    });
}

describe('positionalOnEveryElement', () => {
  it.each([
    [':where(.space-y-1>:not(:last-child)){margin:0}', [':where(.space-y-1>:not(:last-child))']],
    ['@layer utilities{.a>:nth-child(2),li:first-child{color:red}}', ['.a>:nth-child(2)']],
    ['.\\[\\&\\>span\\:last-child\\]\\:truncate>span:last-child{overflow:hidden}', []],
    ['.sonner-loading-bar:nth-child(2){x:y}[data-a] [data-button]:first-of-type{x:y}', []],
    [':where(.space-y-1>*+*){margin:0}@keyframes k{0%{opacity:0}to{opacity:1}}', []]
  ])('finds in %s: %j', (css, expected) => {
    expect(positionalOnEveryElement(css)).toEqual(expected);
  });
});

describe('the built style sheet (build/, from `npm run build`)', () => {
  it('has no rule that looks at the place of every element among its siblings', () => {
    const folder = join(buildRoot, '_app', 'immutable', 'assets');
    const sheets = readdirSync(folder).filter((name) => name.endsWith('.css'));
    expect(sheets.length).toBeGreaterThan(0);
    for (const sheet of sheets) expect(positionalOnEveryElement(readFileSync(join(folder, sheet), 'utf8'))).toEqual([]);
  });
});
