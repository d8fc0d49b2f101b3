/**
 * What lies inside the outline: chapter content, each chapter's history of saved snapshots,
 * whole books and the whole workspace read for export, and the metadata key/value store.
 */
import { dbQuery, dbRun } from './commands';
import { countWords, parseStoredContent, serializeContent } from './content';
import { contentEpoch, startContentEpoch } from './epoch';
import { exclusive } from './serial';
import { inTransaction } from './transaction';
import type { ChapterContent, ChapterContentRow, ChapterData, HistoryEntry } from './types';

/** Snapshots kept per chapter. */
export const HISTORY_LIMIT = 15;

const CHAPTER_BY_SLUGS = [
  'JOIN books b ON c.book_id = b.id',
  'JOIN series s ON b.series_id = s.id',
  'WHERE s.slug = ? AND b.slug = ? AND c.slug = ?'
];

function chapterNotFound(chapterSlug: string): Error {
  return new Error(`chapter '${chapterSlug}' not found`);
}

async function loadChapterSteps(seriesSlug: string, bookSlug: string, chapterSlug: string): Promise<ChapterData> {
  const rows = await dbQuery(['SELECT c.name, c.slug, c.content FROM chapters c', ...CHAPTER_BY_SLUGS].join('\n'), [
    seriesSlug,
    bookSlug,
    chapterSlug
  ]);
  if (rows.length === 0) throw chapterNotFound(chapterSlug);
  const [name, slug, content] = rows[0] as [string, string, string];
  return { name, slug, content: parseStoredContent(content) };
}

/**
 * Replaces the chapter's stored text with the content's compact JSON; an unknown address changes
 * nothing. Given the `contentEpoch` the content was read in, a save from a stale reading writes
 * nothing and answers false.
 */
export async function saveChapterContentSteps(
  seriesSlug: string,
  bookSlug: string,
  chapterSlug: string,
  content: ChapterContent | null,
  epoch?: number
): Promise<boolean> {
  // Text read before another workspace or a restored snapshot took its place is not written.
  if (epoch !== undefined && epoch !== contentEpoch()) return false;
  const sql = [
    'UPDATE chapters SET content = ?',
    'WHERE slug = ? AND book_id = (',
    'SELECT b.id FROM books b JOIN series s ON s.id = b.series_id',
    'WHERE s.slug = ? AND b.slug = ?',
    ')'
  ].join('\n');
  // JSON.stringify(undefined) is undefined, which crosses as null and is refused by NOT NULL.
  await dbRun(sql, [serializeContent(content) ?? null, chapterSlug, seriesSlug, bookSlug]);
  return true;
}

/** One column of the chapter; rejects with "chapter '<slug>' not found". */
async function chapterColumnSteps(
  column: 'c.id' | 'c.content',
  seriesSlug: string,
  bookSlug: string,
  chapterSlug: string
): Promise<unknown> {
  const rows = await dbQuery([`SELECT ${column} FROM chapters c`, ...CHAPTER_BY_SLUGS].join('\n'), [
    seriesSlug,
    bookSlug,
    chapterSlug
  ]);
  if (rows.length === 0) throw chapterNotFound(chapterSlug);
  return rows[0][0];
}

async function chapterIdBySlugsSteps(seriesSlug: string, bookSlug: string, chapterSlug: string): Promise<number> {
  return (await chapterColumnSteps('c.id', seriesSlug, bookSlug, chapterSlug)) as number;
}

/** Of this chapter's snapshots, the 15 newest stay. */
const PRUNE_HISTORY = [
  'DELETE FROM chapter_history WHERE chapter_id = ? AND id NOT IN (',
  // Saves within one millisecond share saved_at; insert order decides among them, so the newer
  // snapshots stay rather than whichever SQLite meets first.
  'SELECT id FROM chapter_history WHERE chapter_id = ? ORDER BY saved_at DESC, id DESC LIMIT ?',
  ')'
].join('\n');

/**
 * Adds `text` (a stored form of content), or the chapter's stored text when it is null, to the
 * chapter's history unless the newest snapshot holds the same text, then prunes: a save of
 * unchanged text must not push real versions out of the 15 kept.
 */
async function snapshotStoredContentSteps(chapterId: number, text: string | null = null): Promise<void> {
  const snapshotIfChanged = [
    'INSERT INTO chapter_history (chapter_id, content)',
    'SELECT id, coalesce(?, content) FROM chapters WHERE id = ? AND coalesce(?, content) IS NOT (',
    'SELECT h.content FROM chapter_history h WHERE h.chapter_id = chapters.id ORDER BY h.saved_at DESC, h.id DESC LIMIT 1',
    ')'
  ].join('\n');
  await dbRun(snapshotIfChanged, [text, chapterId, text]);
  await dbRun(PRUNE_HISTORY, [chapterId, chapterId, HISTORY_LIMIT]);
}

/** See `snapshotStoredContentSteps`; rejects with "chapter '<slug>' not found". */
export async function snapshotChapterSteps(
  seriesSlug: string,
  bookSlug: string,
  chapterSlug: string,
  text: string | null = null
): Promise<void> {
  await snapshotStoredContentSteps(await chapterIdBySlugsSteps(seriesSlug, bookSlug, chapterSlug), text);
}

/** The chapter's stored text as it is stored; rejects with "chapter '<slug>' not found". */
export async function storedChapterTextSteps(seriesSlug: string, bookSlug: string, chapterSlug: string): Promise<string> {
  return (await chapterColumnSteps('c.content', seriesSlug, bookSlug, chapterSlug)) as string;
}

async function listChapterHistorySteps(seriesSlug: string, bookSlug: string, chapterSlug: string): Promise<HistoryEntry[]> {
  const id = await chapterIdBySlugsSteps(seriesSlug, bookSlug, chapterSlug);
  // The host counts each snapshot where it is stored, so whole books do not cross the channel
  // only to be counted.
  const rows = await dbQuery(
    'SELECT id, saved_at, content_word_count(content) FROM chapter_history WHERE chapter_id = ? ORDER BY saved_at DESC, id DESC',
    [id]
  );
  const entries: HistoryEntry[] = [];
  for (const [snapshotId, savedAt, words] of rows) {
    entries.push({
      id: snapshotId as number,
      savedAt: savedAt as string,
      wordCount: words === null ? await countStoredWordsSteps(snapshotId as number) : (words as number)
    });
  }
  return entries;
}

/** Counts a snapshot the host left uncounted (text it does not read as strict JSON), failing as a read of it fails. */
async function countStoredWordsSteps(snapshotId: number): Promise<number> {
  const rows = await dbQuery('SELECT content FROM chapter_history WHERE id = ?', [snapshotId]);
  return countWords(parseStoredContent(rows[0][0] as string));
}

export async function loadSnapshotSteps(id: number): Promise<ChapterContent | null> {
  const rows = await dbQuery('SELECT content FROM chapter_history WHERE id = ?', [id]);
  if (rows.length === 0) throw new Error(`snapshot ${id} not found`);
  return parseStoredContent(rows[0][0] as string);
}

async function restoreSnapshotSteps(seriesSlug: string, bookSlug: string, chapterSlug: string, id: number): Promise<void> {
  // Read first: keeping the text it replaces may prune this very snapshot.
  const content = await loadSnapshotSteps(id);
  const chapterId = await chapterIdBySlugsSteps(seriesSlug, bookSlug, chapterSlug);
  await inTransaction(async () => {
    await snapshotStoredContentSteps(chapterId);
    await dbRun('UPDATE chapters SET content = ? WHERE id = ?', [serializeContent(content), chapterId]);
  });
  startContentEpoch();
}

async function getMetadataSteps(key: string): Promise<string | null> {
  const rows = await dbQuery('SELECT value FROM metadata WHERE key = ?', [key]);
  return rows.length === 0 ? null : (rows[0][0] as string);
}

export async function setMetadataSteps(key: string, value: string): Promise<void> {
  await dbRun('INSERT OR REPLACE INTO metadata (key, value) VALUES (?, ?)', [key, value]);
}

async function loadBookChaptersSteps(seriesSlug: string, bookSlug: string): Promise<ChapterData[]> {
  const sql = [
    'SELECT c.name, c.slug, c.content FROM chapters c',
    'JOIN books b ON c.book_id = b.id',
    'JOIN series s ON b.series_id = s.id',
    'WHERE s.slug = ? AND b.slug = ?',
    'ORDER BY c.position'
  ].join('\n');
  const rows = await dbQuery(sql, [seriesSlug, bookSlug]);
  return rows.map(([name, slug, content]) => ({
    name: name as string,
    slug: slug as string,
    content: parseStoredContent(content as string)
  }));
}

async function loadAllChaptersSteps(): Promise<ChapterContentRow[]> {
  const sql = [
    'SELECT s.slug, b.slug, c.slug, c.content FROM chapters c',
    'JOIN books b ON c.book_id = b.id',
    'JOIN series s ON b.series_id = s.id',
    'ORDER BY s.position, b.position, c.position'
  ].join('\n');
  const rows = await dbQuery(sql);
  return rows.map(([seriesSlug, bookSlug, chapterSlug, content]) => ({
    seriesSlug: seriesSlug as string,
    bookSlug: bookSlug as string,
    chapterSlug: chapterSlug as string,
    content: parseStoredContent(content as string)
  }));
}

/** The chapter with its parsed content; rejects with "chapter '<slug>' not found" or a JSON syntax error. */
export const loadChapter = exclusive(loadChapterSteps);
/** Row id of the chapter; rejects with "chapter '<slug>' not found". */
export const chapterIdBySlugs = exclusive(chapterIdBySlugsSteps);
/**
 * Adds a snapshot of the chapter's stored text, unless the newest snapshot holds the same text,
 * and keeps the newest `HISTORY_LIMIT`.
 */
export const snapshotChapter = exclusive(snapshotChapterSteps);
/** The chapter's snapshots, newest first, with their word counts. */
export const listChapterHistory = exclusive(listChapterHistorySteps);
/** The snapshot's parsed content; rejects with "snapshot <id> not found". */
export const loadSnapshot = exclusive(loadSnapshotSteps);
/**
 * Writes the snapshot's content into the addressed chapter, after keeping the chapter's stored
 * text in its history (unless the newest snapshot holds it already), in one transaction. Rejects
 * with "snapshot <id> not found" or "chapter '<slug>' not found" before writing anything. Text
 * read before it is stale from then on (see `contentEpoch`).
 */
export const restoreSnapshot = exclusive(restoreSnapshotSteps);
/** The value stored under `key`, or null. */
export const getMetadata = exclusive(getMetadataSteps);
/** The book's chapters in position order with parsed content; a missing book gives []. */
export const loadBookChapters = exclusive(loadBookChaptersSteps);
/** Every chapter of the workspace in tree order, with parsed content. */
export const loadAllChapters = exclusive(loadAllChaptersSteps);
