/**
 * The workspace outline: reading it as one `WorkspaceTree`, seeding a new workspace, and adding,
 * renaming, moving and deleting series, books and chapters. Items are addressed by slug. Every
 * change answers the whole tree read again after its last write.
 */
import { dbQuery, dbRun, lastInsertRowid } from './commands';
import { serializeContent } from './content';
import { bookMetadataKey, seriesMetadataKey } from './metadata-keys';
import { openDatabaseSteps } from './schema';
import { exclusive } from './serial';
import { siblingSlugs, uniqueSlug } from './slug';
import { inTransaction } from './transaction';
import type { BookSummary, ChapterContent, QueryRows, SeriesSummary, WorkspaceTree } from './types';
import { forgetUnsavedWorkUnder } from './unsaved-work.svelte';

/** Workspace name, series id/name/slug, book id/name/slug, chapter name/slug; one row per chapter. */
export const WORKSPACE_TREE_QUERY = [
  'SELECT w.name, s.id, s.name, s.slug, b.id, b.name, b.slug, c.name, c.slug',
  'FROM workspace w',
  'LEFT JOIN series s',
  'LEFT JOIN books b ON b.series_id = s.id',
  'LEFT JOIN chapters c ON c.book_id = b.id',
  'WHERE w.id = 1',
  'ORDER BY s.position, b.position, c.position'
].join('\n');

const SEED_WORKSPACE_NAME = 'New Workspace';
const SEED_SERIES = { name: 'Series 1', slug: 'series-1' } as const;
const SEED_BOOK = { name: 'Book 1', slug: 'book-1' } as const;
const SEED_CHAPTER = { name: 'Chapter 1', slug: 'chapter-1' } as const;

type Table = 'series' | 'books' | 'chapters';
type ParentColumn = 'series_id' | 'book_id';

/** Groups the tree query's rows into series, books and chapters, keeping the rows' order. */
export function buildWorkspaceTree(rows: QueryRows): WorkspaceTree {
  if (rows.length === 0) return { name: '', series: [] };
  const tree: WorkspaceTree = { name: String(rows[0][0]), series: [] };
  const seriesById = new Map<number, { summary: SeriesSummary; books: Map<number, BookSummary> }>();
  for (const [, seriesId, seriesName, seriesSlug, bookId, bookName, bookSlug, chapterName, chapterSlug] of rows) {
    if (seriesId === null) continue;
    let series = seriesById.get(seriesId as number);
    if (!series) {
      series = { summary: { name: seriesName as string, slug: seriesSlug as string, books: [] }, books: new Map() };
      seriesById.set(seriesId as number, series);
      tree.series.push(series.summary);
    }
    if (bookId === null) continue;
    let book = series.books.get(bookId as number);
    if (!book) {
      book = { name: bookName as string, slug: bookSlug as string, chapters: [] };
      series.books.set(bookId as number, book);
      series.summary.books.push(book);
    }
    if (chapterName !== null) book.chapters.push({ name: chapterName as string, slug: chapterSlug as string });
  }
  return tree;
}

async function firstCell(sql: string, params: (string | number)[] = []): Promise<unknown> {
  const rows = await dbQuery(sql, params);
  return rows.length === 0 ? undefined : rows[0][0];
}

async function count(sql: string, params: (string | number)[]): Promise<number> {
  return (await firstCell(sql, params)) as number;
}

async function takenSlugs(sql: string, params: (string | number)[] = []): Promise<string[]> {
  const rows = await dbQuery(sql, params);
  return rows.map((row) => row[0] as string);
}

export async function loadWorkspaceTreeSteps(): Promise<WorkspaceTree> {
  return buildWorkspaceTree(await dbQuery(WORKSPACE_TREE_QUERY));
}

export async function seriesIdBySlugSteps(seriesSlug: string): Promise<number> {
  const id = await firstCell('SELECT id FROM series WHERE slug = ?', [seriesSlug]);
  if (id === undefined) throw new Error(`series '${seriesSlug}' not found`);
  return id as number;
}

export async function bookIdBySlugSteps(seriesId: number, bookSlug: string): Promise<number> {
  const id = await firstCell('SELECT id FROM books WHERE series_id = ? AND slug = ?', [seriesId, bookSlug]);
  if (id === undefined) throw new Error(`book '${bookSlug}' not found`);
  return id as number;
}

async function insertDefaultBook(seriesId: number | bigint): Promise<void> {
  await dbRun('INSERT INTO books (series_id, name, slug, position) VALUES (?, ?, ?, 0)', [
    seriesId,
    SEED_BOOK.name,
    SEED_BOOK.slug
  ]);
  await insertDefaultChapter(await lastInsertRowid());
}

async function insertDefaultChapter(bookId: number | bigint): Promise<void> {
  await dbRun('INSERT INTO chapters (book_id, name, slug, position) VALUES (?, ?, ?, 0)', [
    bookId,
    SEED_CHAPTER.name,
    SEED_CHAPTER.slug
  ]);
}

/** Seeds the open file as a new workspace, unless it already holds one. */
export async function seedWorkspaceSteps(): Promise<void> {
  const existing = await dbQuery('SELECT name FROM workspace WHERE id = 1');
  if (existing.length > 0) return;
  await dbRun('INSERT INTO workspace (id, name) VALUES (1, ?)', [SEED_WORKSPACE_NAME]);
  await dbRun('INSERT INTO series (name, slug, position) VALUES (?, ?, 0)', [SEED_SERIES.name, SEED_SERIES.slug]);
  await insertDefaultBook(await lastInsertRowid());
}

export async function createWorkspaceSteps(path: string): Promise<WorkspaceTree> {
  await openDatabaseSteps(path);
  await seedWorkspaceSteps();
  return loadWorkspaceTreeSteps();
}

export async function renameWorkspaceSteps(name: string): Promise<WorkspaceTree> {
  await dbRun('UPDATE workspace SET name = ? WHERE id = 1', [name.trim()]);
  return loadWorkspaceTreeSteps();
}

export async function addSeriesSteps(name: string): Promise<WorkspaceTree> {
  const slug = uniqueSlug(name, await takenSlugs('SELECT slug FROM series'));
  const position = await count('SELECT COUNT(*) FROM series', []);
  await dbRun('INSERT INTO series (name, slug, position) VALUES (?, ?, ?)', [name.trim(), slug, position]);
  await insertDefaultBook(await lastInsertRowid());
  return loadWorkspaceTreeSteps();
}

async function addBookSteps(seriesSlug: string, name: string): Promise<WorkspaceTree> {
  const seriesId = await seriesIdBySlugSteps(seriesSlug);
  const slug = uniqueSlug(name, await takenSlugs('SELECT slug FROM books WHERE series_id = ?', [seriesId]));
  const position = await count('SELECT COUNT(*) FROM books WHERE series_id = ?', [seriesId]);
  await dbRun('INSERT INTO books (series_id, name, slug, position) VALUES (?, ?, ?, ?)', [
    seriesId,
    name.trim(),
    slug,
    position
  ]);
  await insertDefaultChapter(await lastInsertRowid());
  return loadWorkspaceTreeSteps();
}

async function addChapterSteps(seriesSlug: string, bookSlug: string, name: string): Promise<WorkspaceTree> {
  const bookId = await bookIdBySlugSteps(await seriesIdBySlugSteps(seriesSlug), bookSlug);
  const slug = uniqueSlug(name, await takenSlugs('SELECT slug FROM chapters WHERE book_id = ?', [bookId]));
  const position = await count('SELECT COUNT(*) FROM chapters WHERE book_id = ?', [bookId]);
  await dbRun('INSERT INTO chapters (book_id, name, slug, position) VALUES (?, ?, ?, ?)', [
    bookId,
    name.trim(),
    slug,
    position
  ]);
  return loadWorkspaceTreeSteps();
}

/** A chapter to append, with the content it is stored with. */
export interface NewChapter {
  name: string;
  content: ChapterContent | null;
}

/**
 * Appends the chapters to the book in order, one insert each, giving the rows that `addChapter`
 * and then `saveChapterContent` give for each: the trimmed name, a slug unique in the book, the
 * next position and the content's stored text. Sends no transaction of its own: the caller
 * wraps the whole in one.
 */
export async function appendChaptersSteps(seriesSlug: string, bookSlug: string, chapters: readonly NewChapter[]): Promise<void> {
  const bookId = await bookIdBySlugSteps(await seriesIdBySlugSteps(seriesSlug), bookSlug);
  const slugFor = siblingSlugs(await takenSlugs('SELECT slug FROM chapters WHERE book_id = ?', [bookId]));
  const first = await count('SELECT COUNT(*) FROM chapters WHERE book_id = ?', [bookId]);
  // Sent without waiting for each answer: commands reach the host in the order they leave, and
  // the caller's transaction takes all of them back should one fail.
  await Promise.all(
    chapters.map((chapter, i) =>
      dbRun('INSERT INTO chapters (book_id, name, slug, position, content) VALUES (?, ?, ?, ?, ?)', [
        bookId,
        chapter.name.trim(),
        slugFor(chapter.name),
        first + i,
        serializeContent(chapter.content)
      ])
    )
  );
}

async function renameSeriesSteps(seriesSlug: string, name: string): Promise<WorkspaceTree> {
  await dbRun('UPDATE series SET name = ? WHERE slug = ?', [name.trim(), seriesSlug]);
  return loadWorkspaceTreeSteps();
}

export async function renameBookSteps(seriesSlug: string, bookSlug: string, name: string): Promise<WorkspaceTree> {
  const seriesId = await seriesIdBySlugSteps(seriesSlug);
  await dbRun('UPDATE books SET name = ? WHERE series_id = ? AND slug = ?', [name.trim(), seriesId, bookSlug]);
  return loadWorkspaceTreeSteps();
}

async function renameChapterSteps(
  seriesSlug: string,
  bookSlug: string,
  chapterSlug: string,
  name: string
): Promise<WorkspaceTree> {
  const bookId = await bookIdBySlugSteps(await seriesIdBySlugSteps(seriesSlug), bookSlug);
  await dbRun('UPDATE chapters SET name = ? WHERE book_id = ? AND slug = ?', [name.trim(), bookId, chapterSlug]);
  return loadWorkspaceTreeSteps();
}

function parentClause(keyword: 'WHERE' | 'AND', parentColumn?: ParentColumn, parentId?: number): string {
  // Only fixed column names and row ids read from the database are written into the text.
  return parentColumn === undefined ? '' : ` ${keyword} ${parentColumn} = ${parentId}`;
}

/**
 * Sets positions 0, 1, 2, ... in the current position order with one statement, however many
 * siblings there are; rows already in their place are not written.
 */
export async function renumberPositionsSteps(table: Table, parentColumn?: ParentColumn, parentId?: number): Promise<void> {
  const siblings = parentColumn === undefined ? '' : ` WHERE ${parentColumn} = ?`;
  await dbRun(
    [
      `UPDATE ${table} SET position = ranked.place FROM (`,
      `SELECT id, ROW_NUMBER() OVER (ORDER BY position, id) - 1 AS place FROM ${table}${siblings}`,
      `) AS ranked WHERE ${table}.id = ranked.id AND ${table}.position IS NOT ranked.place`
    ].join('\n'),
    parentColumn === undefined ? [] : [parentId!]
  );
}

export async function swapPositionsSteps(
  table: Table,
  id: number,
  position: number,
  target: number,
  parentColumn?: ParentColumn,
  parentId?: number
): Promise<void> {
  const rows = await dbQuery(`SELECT id FROM ${table} WHERE position = ?${parentClause('AND', parentColumn, parentId)}`, [
    target
  ]);
  if (rows.length === 0) return;
  const otherId = rows[0][0] as number;
  await dbRun(`UPDATE ${table} SET position = ? WHERE id = ?`, [target, id]);
  await dbRun(`UPDATE ${table} SET position = ? WHERE id = ?`, [position, otherId]);
}

// A delete and the renumbering of the siblings left land together, with the export metadata
// kept under the deleted slugs; work kept unsaved under them goes too: a series, book or chapter
// made later with the same slug starts without either.
async function deleteSeriesSteps(seriesSlug: string): Promise<WorkspaceTree> {
  const seriesId = await seriesIdBySlugSteps(seriesSlug);
  await inTransaction(async () => {
    await dbRun('DELETE FROM chapters WHERE book_id IN (SELECT id FROM books WHERE series_id = ?)', [seriesId]);
    await dbRun('DELETE FROM books WHERE series_id = ?', [seriesId]);
    await dbRun('DELETE FROM series WHERE id = ?', [seriesId]);
    // Slugs hold no "/", so the prefix takes exactly the keys of this series' books.
    await dbRun('DELETE FROM metadata WHERE key = ? OR instr(key, ?) = 1', [
      seriesMetadataKey(seriesSlug),
      bookMetadataKey(seriesSlug, '')
    ]);
    await renumberPositionsSteps('series');
  });
  forgetUnsavedWorkUnder({ seriesSlug });
  return loadWorkspaceTreeSteps();
}

async function deleteBookSteps(seriesSlug: string, bookSlug: string): Promise<WorkspaceTree> {
  const seriesId = await seriesIdBySlugSteps(seriesSlug);
  const bookId = await bookIdBySlugSteps(seriesId, bookSlug);
  await inTransaction(async () => {
    await dbRun('DELETE FROM chapters WHERE book_id = ?', [bookId]);
    await dbRun('DELETE FROM books WHERE id = ?', [bookId]);
    await dbRun('DELETE FROM metadata WHERE key = ?', [bookMetadataKey(seriesSlug, bookSlug)]);
    await renumberPositionsSteps('books', 'series_id', seriesId);
  });
  forgetUnsavedWorkUnder({ seriesSlug, bookSlug });
  return loadWorkspaceTreeSteps();
}

export async function deleteChapterSteps(seriesSlug: string, bookSlug: string, chapterSlug: string): Promise<WorkspaceTree> {
  const bookId = await bookIdBySlugSteps(await seriesIdBySlugSteps(seriesSlug), bookSlug);
  await inTransaction(async () => {
    await dbRun('DELETE FROM chapters WHERE book_id = ? AND slug = ?', [bookId, chapterSlug]);
    await renumberPositionsSteps('chapters', 'book_id', bookId);
  });
  forgetUnsavedWorkUnder({ seriesSlug, bookSlug, chapterSlug });
  return loadWorkspaceTreeSteps();
}

async function moveSeriesSteps(seriesSlug: string, delta: number): Promise<WorkspaceTree> {
  const rows = await dbQuery('SELECT id, position FROM series WHERE slug = ?', [seriesSlug]);
  if (rows.length > 0) {
    const [id, position] = rows[0] as [number, number];
    await swapPositionsSteps('series', id, position, position + delta);
  }
  return loadWorkspaceTreeSteps();
}

async function moveBookSteps(seriesSlug: string, bookSlug: string, delta: number): Promise<WorkspaceTree> {
  const seriesId = await seriesIdBySlugSteps(seriesSlug);
  const rows = await dbQuery('SELECT id, position FROM books WHERE series_id = ? AND slug = ?', [seriesId, bookSlug]);
  if (rows.length > 0) {
    const [id, position] = rows[0] as [number, number];
    await swapPositionsSteps('books', id, position, position + delta, 'series_id', seriesId);
  }
  return loadWorkspaceTreeSteps();
}

async function moveChapterSteps(
  seriesSlug: string,
  bookSlug: string,
  chapterSlug: string,
  delta: number
): Promise<WorkspaceTree> {
  const bookId = await bookIdBySlugSteps(await seriesIdBySlugSteps(seriesSlug), bookSlug);
  const rows = await dbQuery('SELECT id, position FROM chapters WHERE book_id = ? AND slug = ?', [bookId, chapterSlug]);
  if (rows.length > 0) {
    const [id, position] = rows[0] as [number, number];
    await swapPositionsSteps('chapters', id, position, position + delta, 'book_id', bookId);
  }
  return loadWorkspaceTreeSteps();
}

/** Reads the whole outline with one query. */
export const loadWorkspaceTree = exclusive(loadWorkspaceTreeSteps);
/** Opens (creating if needed) and migrates the file at `path`; seeds it only when it has no workspace row. */
export const createWorkspace = exclusive(createWorkspaceSteps);
/** Stores the trimmed name (the empty text included). */
export const renameWorkspace = exclusive(renameWorkspaceSteps);
/** Row id of the series; rejects with "series '<slug>' not found". */
export const seriesIdBySlug = exclusive(seriesIdBySlugSteps);
/** Row id of the book within the series; rejects with "book '<slug>' not found". */
export const bookIdBySlug = exclusive(bookIdBySlugSteps);
/** Appends a series with its default book and chapter. */
export const addSeries = exclusive(addSeriesSteps);
/** Appends a book with its default chapter; rejects when the series is not found. */
export const addBook = exclusive(addBookSteps);
/** Appends a chapter holding the text null; rejects when the series or book is not found. */
export const addChapter = exclusive(addChapterSteps);
/** Renames a series (the slug stays); an unknown slug changes nothing. */
export const renameSeries = exclusive(renameSeriesSteps);
/** Renames a book (the slug stays); rejects when the series is not found. */
export const renameBook = exclusive(renameBookSteps);
/** Renames a chapter (the slug stays); rejects when the series or book is not found. */
export const renameChapter = exclusive(renameChapterSteps);
/**
 * Deletes a series with its books, chapters, history and export metadata, and renumbers the
 * series, in one transaction; work kept unsaved under it is dropped.
 */
export const deleteSeries = exclusive(deleteSeriesSteps);
/**
 * Deletes a book with its chapters, history and export metadata, and renumbers the series'
 * books, in one transaction; work kept unsaved under it is dropped.
 */
export const deleteBook = exclusive(deleteBookSteps);
/**
 * Deletes a chapter with its history and renumbers the book's chapters, in one transaction; an
 * unknown chapter slug deletes nothing. Work kept unsaved for it is dropped.
 */
export const deleteChapter = exclusive(deleteChapterSteps);
/** Swaps the series with the one `delta` places away, if there is one. */
export const moveSeries = exclusive(moveSeriesSteps);
/** Swaps the book with the one `delta` places away in its series, if there is one. */
export const moveBook = exclusive(moveBookSteps);
/** Swaps the chapter with the one `delta` places away in its book, if there is one. */
export const moveChapter = exclusive(moveChapterSteps);
/** Sets positions 0, 1, 2, ... in the current position order of the table (or of one parent's rows). */
export const renumberPositions = exclusive(renumberPositionsSteps);
/** Swaps the row's position with the row at `target` (among the same parent's rows), if there is one. */
export const swapPositions = exclusive(swapPositionsSteps);
