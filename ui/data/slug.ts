/** Slugs: the fixed, lower-case, hyphen-joined addresses of series, books and chapters. */

const LETTER_OR_NUMBER = /^[\p{L}\p{N}]$/u;

/**
 * Lower-cases each letter and number on its own and joins the runs between them with one
 * hyphen; never empty ("untitled"), never starting or ending with a hyphen.
 */
export function slugify(name: string): string {
  let slug = '';
  let afterHyphen = true;
  for (const char of name) {
    if (LETTER_OR_NUMBER.test(char)) {
      slug += char.toLowerCase();
      afterHyphen = false;
    } else if (!afterHyphen) {
      slug += '-';
      afterHyphen = true;
    }
  }
  if (slug.endsWith('-')) slug = slug.slice(0, -1);
  return slug === '' ? 'untitled' : slug;
}

/** `slugify(name)`, or the first of its "-2", "-3", ... forms that no sibling has taken. */
export function uniqueSlug(name: string, taken: readonly string[]): string {
  const base = slugify(name);
  const used = new Set(taken);
  if (!used.has(base)) return base;
  for (let n = 2; ; n += 1) {
    const candidate = `${base}-${n}`;
    if (!used.has(candidate)) return candidate;
  }
}
