/**
 * Many chapters' texts at once, for find and replace across the workspace: every chapter's text
 * as the user last wrote it, and new texts for many chapters written in one transaction, each
 * chapter's text before kept in its history.
 */
import { CHAPTER_BY_SLUGS, HISTORY_LIMIT } from './chapters';
import { dbQuery, dbRun } from './commands';
import { startContentEpoch } from './epoch';
import { exclusive } from './serial';
import { inTransaction } from './transaction';
import type { ChapterContent } from './types';
import { saveChapterTextsTogether, unsavedChapterContent } from './unsaved-work.svelte';

/** One chapter's text as stored (JSON text), or as kept after its write failed. */
export interface ChapterSource {
  id: number;
  seriesSlug: string;
  bookSlug: string;
  chapterSlug: string;
  content: string;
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
      content: kept === undefined ? (content as string) : JSON.stringify(kept)
    };
  });
}

/** JSON object text from chapter id to text, one parameter for all the chapters of a statement. */
function byId(changes: readonly ChapterChange[], text: (change: ChapterChange) => string): string {
  return JSON.stringify(Object.fromEntries(changes.map((change) => [change.source.id, text(change)])));
}

/**
 * In one transaction: each chapter's text before goes into its history (unless its newest
 * snapshot holds it already), its new text is stored, and its history is pruned to the newest
 * HISTORY_LIMIT. Set-wise, so that a thousand chapters take a few commands. Unqueued.
 */
async function writeChangesSteps(changes: readonly ChapterChange[]): Promise<void> {
  const before = byId(changes, (change) => change.source.content);
  const after = byId(changes, (change) => change.content);
  const ids = JSON.stringify(changes.map((change) => change.source.id));
  await inTransaction(async () => {
    await dbRun(
      [
        'INSERT INTO chapter_history (chapter_id, content)',
        'SELECT CAST(j.key AS INTEGER), j.value FROM json_each(?) j',
        'WHERE j.value IS NOT (',
        'SELECT h.content FROM chapter_history h WHERE h.chapter_id = CAST(j.key AS INTEGER) ORDER BY h.saved_at DESC, h.id DESC LIMIT 1',
        ')'
      ].join('\n'),
      [before]
    );
    await dbRun('UPDATE chapters SET content = j.value FROM json_each(?) j WHERE chapters.id = CAST(j.key AS INTEGER)', [after]);
    await dbRun(
      [
        'DELETE FROM chapter_history WHERE chapter_id IN (SELECT value FROM json_each(?)) AND id NOT IN (',
        'SELECT h.id FROM chapter_history h WHERE h.chapter_id = chapter_history.chapter_id ORDER BY h.saved_at DESC, h.id DESC LIMIT ?',
        ')'
      ].join('\n'),
      [ids, HISTORY_LIMIT]
    );
  });
}

/**
 * Stores the new texts of `changes`, all or none, each chapter's text before kept in its
 * history first. Text read before is stale from then on (see `contentEpoch`): the editor shows
 * the chapter anew. When the write fails, nothing of it reaches the file and each new text is
 * kept as unsaved work, written with its history once the file takes writes. Rejects with the
 * write's error.
 */
export function replaceChapterTexts(changes: readonly ChapterChange[]): Promise<void> {
  const texts = changes.map((change) => ({
    seriesSlug: change.source.seriesSlug,
    bookSlug: change.source.bookSlug,
    chapterSlug: change.source.chapterSlug,
    content: JSON.parse(change.content) as ChapterContent,
    // Alone, once the chapter is found where it was; a chapter deleted since has nothing to take it.
    writeAlone: async () => {
      const { seriesSlug, bookSlug, chapterSlug } = change.source;
      const id = await chapterIdBySlugsUnqueued(seriesSlug, bookSlug, chapterSlug);
      if (id !== null) await writeChangesSteps([{ ...change, source: { ...change.source, id } }]);
    }
  }));
  return saveChapterTextsTogether(texts, async () => {
    await writeChangesSteps(changes);
    startContentEpoch();
  });
}

async function chapterIdBySlugsUnqueued(seriesSlug: string, bookSlug: string, chapterSlug: string): Promise<number | null> {
  const rows = await dbQuery(
    ['SELECT c.id FROM chapters c', ...CHAPTER_BY_SLUGS].join('\n'),
    [seriesSlug, bookSlug, chapterSlug]
  );
  return rows.length === 0 ? null : (rows[0][0] as number);
}

/**
 * Every chapter of the workspace, or of one book, in the order of the sidebar, each with its
 * stored text or the text kept after its write failed.
 */
export const loadChapterSources = exclusive(loadChapterSourcesSteps);
