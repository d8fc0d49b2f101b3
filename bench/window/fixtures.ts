/** Workspace files for the window benchmarks, written through the real host (out/quor-bridge). */
import { startBridge } from '../../tests/ui/support/bridge';
import { dbRunBatch } from '../../ui/data/commands';
import { openDatabase } from '../../ui/data/schema';
import type { ChapterContent } from '../../ui/data/types';
import { chapterOfWords } from '../scenarios/workspace';

export { chapterOfWords };

export interface WorkspaceShape {
  series: number;
  books: number;
  chapters: number;
  /** Stored text of the first chapters of the first book, in order; all others hold "null". */
  firstChapters?: ChapterContent[];
  /** Snapshots in the history of the first chapter: copies of `of`, else of its stored text. */
  snapshots?: { count: number; of?: ChapterContent };
}

const sqlText = (text: string) => `'${text.replaceAll("'", "''")}'`;

/** Creates a workspace file at `path` with the given number of series, books per series and chapters per book. */
export async function writeWorkspace(path: string, shape: WorkspaceShape): Promise<void> {
  const bridge = await startBridge();
  try {
    await openDatabase(path);
    const upTo = (n: number) => `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${n - 1})`;
    const books = shape.series * shape.books;
    const statements = [
      "INSERT INTO workspace (id, name) VALUES (1, 'Bench')",
      `${upTo(shape.series)} INSERT INTO series (id, name, slug, position) SELECT i + 1, 'Series ' || (i + 1), 'series-' || (i + 1), i FROM n`,
      `${upTo(books)} INSERT INTO books (id, series_id, name, slug, position) SELECT i + 1, i / ${shape.books} + 1, 'Book ' || (i % ${shape.books} + 1), 'book-' || (i % ${shape.books} + 1), i % ${shape.books} FROM n`,
      `${upTo(books * shape.chapters)} INSERT INTO chapters (id, book_id, name, slug, position) SELECT i + 1, i / ${shape.chapters} + 1, 'Chapter ' || (i % ${shape.chapters} + 1), 'chapter-' || (i % ${shape.chapters} + 1), i % ${shape.chapters} FROM n`
    ];
    shape.firstChapters?.forEach((content, index) =>
      statements.push(`UPDATE chapters SET content = ${sqlText(JSON.stringify(content))} WHERE id = ${index + 1}`)
    );
    if (shape.snapshots) {
      const content = shape.snapshots.of ? sqlText(JSON.stringify(shape.snapshots.of)) : 'content';
      statements.push(
        `${upTo(shape.snapshots.count)} INSERT INTO chapter_history (chapter_id, content) SELECT id, ${content} FROM chapters, n WHERE id = 1`
      );
    }
    await dbRunBatch(statements);
  } finally {
    await bridge.stop();
  }
}

export function percentile(values: number[], p: number): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

export const median = (values: number[]) => percentile(values, 50);

export function ms(value: number): string {
  return `${value.toFixed(1)} ms`;
}
