/**
 * Many chapters' texts at once, for find and replace across the workspace: every chapter's text
 * as the user last wrote it, and new texts for many chapters written in one transaction, each
 * chapter's text before kept in its history.
 */
import { HISTORY_LIMIT } from './chapters';
import { dbQuery, dbRun } from './commands';
import { startContentEpoch } from './epoch';
import { exclusive } from './serial';
import { inTransaction } from './transaction';
import type { ChapterContent } from './types';
import { saveChapterTextsTogether, unsavedChapterContent } from './unsaved-work.svelte';

/** One chapter's text (JSON text) as stored, or as the user last wrote it where that is not stored. */
export interface ChapterSource {
  id: number;
  seriesSlug: string;
  bookSlug: string;
  chapterSlug: string;
  content: string;
  /** `content` is the stored text. */
  stored: boolean;
}

/** A chapter's new text, with the text it replaces, which goes into its history. */
export interface ChapterChange {
  source: ChapterSource;
  /** The new text, as JSON text. */
  content: string;
}

async function loadChapterSourcesSteps(book?: { seriesSlug: string; bookSlug: string }): Promise<ChapterSource[]> {
  const sql = [
    'SELECT c.id, s.slug, b.slug, c.slug, c.content FROM chapters c',
    'JOIN books b ON c.book_id = b.id',
    'JOIN series s ON b.series_id = s.id',
    ...(book ? ['WHERE s.slug = ? AND b.slug = ?'] : []),
    'ORDER BY s.position, b.position, c.position'
  ].join('\n');
  const rows = await dbQuery(sql, book ? [book.seriesSlug, book.bookSlug] : []);
  return rows.map(([id, seriesSlug, bookSlug, chapterSlug, content]) => {
    const kept = unsavedChapterContent(seriesSlug as string, bookSlug as string, chapterSlug as string);
    return {
      id: id as number,
      seriesSlug: seriesSlug as string,
      bookSlug: bookSlug as string,
      chapterSlug: chapterSlug as string,
      content: kept === undefined ? (content as string) : JSON.stringify(kept),
      stored: kept === undefined
    };
  });
}

/** JSON object text from chapter id to text, one parameter for all the chapters of a statement. */
function byId(changes: readonly ChapterChange[], text: (change: ChapterChange) => string): string {
  return JSON.stringify(Object.fromEntries(changes.map((change) => [change.source.id, text(change)])));
}

/** The ids of chapter_history rows of the chapters in the JSON array ?1 with their place, newest first, per chapter. */
const RANKED_HISTORY = [
  'SELECT id, chapter_id, ROW_NUMBER() OVER (PARTITION BY chapter_id ORDER BY saved_at DESC, id DESC) AS place',
  'FROM chapter_history WHERE chapter_id IN (SELECT value FROM json_each(?1))'
].join('\n');

/**
 * In one transaction: each chapter's text before goes into its history (unless its newest
 * snapshot holds it already), its new text is stored, and its history is pruned to the newest
 * HISTORY_LIMIT. Set-wise, so that a thousand chapters take a few commands; the text before
 * crosses to the host only where it is not the stored one. Unqueued.
 */
async function writeChangesSteps(changes: readonly ChapterChange[]): Promise<void> {
  const ids = JSON.stringify(changes.map((change) => change.source.id));
  const before = byId(
    changes.filter((change) => !change.source.stored),
    (change) => change.source.content
  );
  const after = byId(changes, (change) => change.content);
  await inTransaction(async () => {
    await dbRun(
      [
        `WITH newest AS (SELECT id, chapter_id FROM (${RANKED_HISTORY}) WHERE place = 1)`,
        'INSERT INTO chapter_history (chapter_id, content)',
        'SELECT c.id, COALESCE(b.value, c.content) FROM json_each(?1) i JOIN chapters c ON c.id = i.value',
        'LEFT JOIN json_each(?2) b ON CAST(b.key AS INTEGER) = c.id',
        'LEFT JOIN newest n ON n.chapter_id = c.id LEFT JOIN chapter_history h ON h.id = n.id',
        'WHERE h.content IS NOT COALESCE(b.value, c.content)'
      ].join('\n'),
      [ids, before]
    );
    await dbRun('UPDATE chapters SET content = j.value FROM json_each(?) j WHERE chapters.id = CAST(j.key AS INTEGER)', [after]);
    await dbRun(`DELETE FROM chapter_history WHERE id IN (SELECT id FROM (${RANKED_HISTORY}) WHERE place > ?2)`, [ids, HISTORY_LIMIT]);
  });
}

/**
 * Stores the new texts of `changes`, all or none, each chapter's text before kept in its
 * history first. Text read before is stale from then on (see `contentEpoch`): the editor shows
 * the chapter anew. When the write fails, nothing of it reaches the file, and each chapter's
 * text before and new text are kept as unsaved work, written once the file takes them. Rejects
 * with the write's error.
 */
export function replaceChapterTexts(given: readonly ChapterChange[]): Promise<void> {
  // Taken as they are now: the caller may go on with its own copies meanwhile.
  const changes = given.map(({ source, content }) => ({ source: { ...source }, content }));
  const texts = changes.map(({ source, content }) => ({
    seriesSlug: source.seriesSlug,
    bookSlug: source.bookSlug,
    chapterSlug: source.chapterSlug,
    before: source.content,
    content: JSON.parse(content) as ChapterContent
  }));
  return saveChapterTextsTogether(texts, async () => {
    await writeChangesSteps(changes);
    startContentEpoch();
  });
}

/**
 * Every chapter of the workspace, or of one book, in the order of the sidebar, each with its
 * stored text or the text kept after its write failed.
 */
export const loadChapterSources = exclusive(loadChapterSourcesSteps);
