/**
 * The data layer on a large workspace, as the window uses it: open a 20,000-chapter workspace and
 * read its tree, save a 150,000-word chapter, list a history of 15 snapshots of it. The same code
 * runs in node against out/quor-bridge and in the window's page.
 */
import { listChapterHistory, snapshotChapter } from '../../ui/data/chapters';
import { dbQuery, dbRun, dbRunBatch } from '../../ui/data/commands';
import { openDatabase } from '../../ui/data/schema';
import { loadWorkspaceTree } from '../../ui/data/tree';
import type { ContentTextNode } from '../../ui/data/types';
import { workspaceApi } from '../../ui/data/workspace';
import { text } from '../../tests/ui/export/support/fixtures';
import { timesOf } from './timing';
import { chapterOfWords } from './workspace';

export const SERIES = 50;
export const BOOKS_PER_SERIES = 10;
export const CHAPTERS_PER_BOOK = 40;
export const CHAPTERS = SERIES * BOOKS_PER_SERIES * CHAPTERS_PER_BOOK;
export const BIG_CHAPTER_WORDS = 150_000;
const WORDS_PER_PARAGRAPH = 100;
const ADDRESS = ['series-1', 'book-1', 'chapter-1'] as const;

/** Rows inserted by recursive queries: fast to make, positions dense and in order. */
function generatorStatements(): string[] {
  const upTo = (n: number) => `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${n - 1})`;
  const books = SERIES * BOOKS_PER_SERIES;
  const sample = JSON.stringify({ root: { children: [], direction: null, format: '', indent: 0, type: 'root', version: 1 } });
  return [
    "INSERT INTO workspace (id, name) VALUES (1, 'Bench')",
    `${upTo(SERIES)} INSERT INTO series (id, name, slug, position) SELECT i + 1, 'Series ' || (i + 1), 'series-' || (i + 1), i FROM n`,
    `${upTo(books)} INSERT INTO books (id, series_id, name, slug, position) SELECT i + 1, i / ${BOOKS_PER_SERIES} + 1, 'Book ' || (i % ${BOOKS_PER_SERIES} + 1), 'book-' || (i % ${BOOKS_PER_SERIES} + 1), i % ${BOOKS_PER_SERIES} FROM n`,
    `${upTo(CHAPTERS)} INSERT INTO chapters (id, book_id, name, slug, position, content) SELECT i + 1, i / ${CHAPTERS_PER_BOOK} + 1, 'Chapter ' || (i % ${CHAPTERS_PER_BOOK} + 1), 'chapter-' || (i % ${CHAPTERS_PER_BOOK} + 1), i % ${CHAPTERS_PER_BOOK}, '${sample}' FROM n`
  ];
}

/** Makes the 20,000-chapter workspace at `path`. */
export async function generateBigWorkspace(path: string): Promise<void> {
  await openDatabase(path);
  await dbRunBatch(generatorStatements());
}

/** Opens the workspace at `path` (with its migration check) and reads its tree, `runs` times. */
export function openAndReadTree(path: string, runs: number): Promise<number[]> {
  return timesOf(runs, async () => {
    await openDatabase(path);
    await loadWorkspaceTree();
  });
}

/** Reads the open workspace's tree `runs` times. */
export async function readTree(runs: number): Promise<number[]> {
  const tree = await loadWorkspaceTree();
  const chapters = tree.series.reduce((n, s) => n + s.books.reduce((m, b) => m + b.chapters.length, 0), 0);
  if (chapters !== CHAPTERS) throw new Error(`tree holds ${chapters} chapters`);
  return timesOf(runs, () => loadWorkspaceTree());
}

/** Saves the 150,000-word chapter `runs` times, one word changed each time so every save writes new text. */
export function saveBigChapter(runs: number): Promise<number[]> {
  const chapter = chapterOfWords(BIG_CHAPTER_WORDS);
  return timesOf(runs, async (run) => {
    chapter.root.children[0].children[0] = text(`start ${run}`) as ContentTextNode;
    await workspaceApi.saveChapterContent(...ADDRESS, chapter);
  });
}

/** The stored size of the big chapter's JSON text, in bytes of UTF-16 code units. */
export function bigChapterSize(): number {
  return JSON.stringify(chapterOfWords(BIG_CHAPTER_WORDS)).length;
}

/** Replaces the big chapter's history by 15 snapshots of it, as 15 saves with a word changed each time leave them. */
export async function snapshotBigChapter(): Promise<void> {
  await dbRun('DELETE FROM chapter_history');
  const chapter = chapterOfWords(BIG_CHAPTER_WORDS);
  for (let i = 0; i < 15; i += 1) {
    chapter.root.children[0].children[0] = text(`version ${i}`) as ContentTextNode;
    await workspaceApi.saveChapterContent(...ADDRESS, chapter);
    await snapshotChapter(...ADDRESS);
  }
}

/** Lists the big chapter's 15 snapshots with their word counts, `runs` times. */
export function listBigHistory(runs: number): Promise<number[]> {
  return timesOf(runs, async () => {
    const history = await listChapterHistory(...ADDRESS);
    if (history.length !== 15 || history[0].wordCount < BIG_CHAPTER_WORDS - WORDS_PER_PARAGRAPH) {
      throw new Error(`unexpected history: ${history.length} entries, ${history[0]?.wordCount} words`);
    }
  });
}

/** Runs the history list's query alone through the host, word counts included, `runs` times. */
export function queryBigHistory(runs: number): Promise<number[]> {
  return timesOf(runs, () =>
    dbQuery(
      'SELECT id, saved_at, content_word_count(content) FROM chapter_history WHERE chapter_id = ? ORDER BY saved_at DESC, id DESC',
      [1]
    )
  );
}

/** The least a list of the snapshots costs: their ids and times through the host, uncounted, `runs` times. */
export function queryBigHistoryUncounted(runs: number): Promise<number[]> {
  return timesOf(runs, () =>
    dbQuery('SELECT id, saved_at FROM chapter_history WHERE chapter_id = ? ORDER BY saved_at DESC, id DESC', [1])
  );
}
