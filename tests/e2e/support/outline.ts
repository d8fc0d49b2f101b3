/**
 * Workspaces of several series, books and chapters, written outside the window: a copy of a
 * workspace the window made, its outline replaced by the test's own.
 */
import { execFileSync } from 'node:child_process';

export interface OutlineChapter {
  name: string;
  /** Stored content, as the editor stores it. */
  content: unknown;
}

export interface OutlineBook {
  name: string;
  chapters: OutlineChapter[];
}

export interface OutlineSeries {
  name: string;
  books: OutlineBook[];
}

const slugOf = (name: string) => name.toLowerCase().replace(/\s+/gu, '-');

const WRITE_OUTLINE = `
import json, sqlite3, sys
source = sqlite3.connect(sys.argv[1])
target = sqlite3.connect(sys.argv[2])
source.backup(target)
source.close()
given = json.load(sys.stdin)
for table in ("chapter_history", "chapters", "books", "series"):
    target.execute(f"DELETE FROM {table}")
for s, series in enumerate(given["series"]):
    sid = target.execute("INSERT INTO series (name, slug, position) VALUES (?, ?, ?)", (series["name"], series["slug"], s)).lastrowid
    for b, book in enumerate(series["books"]):
        bid = target.execute("INSERT INTO books (series_id, name, slug, position) VALUES (?, ?, ?, ?)", (sid, book["name"], book["slug"], b)).lastrowid
        for c, chapter in enumerate(book["chapters"]):
            target.execute("INSERT INTO chapters (book_id, name, slug, position, content) VALUES (?, ?, ?, ?, ?)",
                           (bid, chapter["name"], chapter["slug"], c, json.dumps(chapter["content"], separators=(",", ":"))))
if given["settings"] is not None:
    target.execute("INSERT OR REPLACE INTO metadata (key, value) VALUES ('settings', ?)", (json.dumps(given["settings"]),))
target.commit()
target.close()
`;

/**
 * Copies the workspace file `from` to `to` with `series` as its whole outline (slugs made from
 * the names) and, when given, `settings` stored.
 */
export function writeOutline(from: string, to: string, series: OutlineSeries[], settings: Record<string, unknown> | null = null): void {
  const withSlugs = series.map((s) => ({
    ...s,
    slug: slugOf(s.name),
    books: s.books.map((b) => ({ ...b, slug: slugOf(b.name), chapters: b.chapters.map((c) => ({ ...c, slug: slugOf(c.name) })) }))
  }));
  execFileSync('/usr/bin/python3', ['-c', WRITE_OUTLINE, from, to], { input: JSON.stringify({ series: withSlugs, settings }) });
}
