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
  return siblingSlugs(taken)(name);
}

/**
 * Slugs for new siblings added one after another: each call answers what `uniqueSlug` would
 * against `taken` and every slug answered before, and counts its answer as taken. Each base
 * remembers where its numbering stopped, so a thousand siblings of one name cost no more than
 * a thousand of different names.
 */
export function siblingSlugs(taken: readonly string[]): (name: string) => string {
  const used = new Set(taken);
  // Taken slugs are never given back, so the numbering of a base can go on where it stopped.
  const nextNumber = new Map<string, number>();
  return (name) => {
    const base = slugify(name);
    let slug = base;
    if (used.has(base)) {
      let n = nextNumber.get(base) ?? 2;
      while (used.has(`${base}-${n}`)) n += 1;
      nextNumber.set(base, n + 1);
      slug = `${base}-${n}`;
    }
    used.add(slug);
    return slug;
  };
}
