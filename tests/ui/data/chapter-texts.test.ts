import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { loadChapterSources, replaceChapterTexts, type ChapterChange, type ChapterSource } from '../../../ui/data/chapter-texts';
import { HISTORY_LIMIT, loadSnapshot } from '../../../ui/data/chapters';
import { dbRun } from '../../../ui/data/commands';
import { contentEpoch } from '../../../ui/data/epoch';
import type { ChapterContent } from '../../../ui/data/types';
import { forgetUnsavedWork, hasUnsavedWork, retryUnsavedWork, saveChapterText, unsavedChapterContent } from '../../../ui/data/unsaved-work.svelte';
import { workspaceApi } from '../../../ui/data/workspace';
import { content, paragraph, text } from '../export/support/fixtures';
import { newWorkspacePath, rejection, useHost } from './support';

useHost();

const words = (line: string): ChapterContent => content(paragraph([text(line)]));
const json = (line: string) => JSON.stringify(words(line));
const textOf = (stored: string) => (JSON.parse(stored) as { root: { children: { children: { text: string }[] }[] } }).root.children[0].children[0].text;

/** Refuses, until dropped, every write of a chapter text holding `word`, as a full disk refuses all. */
const REFUSE = (word: string) =>
  `CREATE TEMP TRIGGER refuse BEFORE UPDATE OF content ON chapters WHEN NEW.content LIKE '%${word}%' BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END`;

/**
 * A workspace of two series, each new series and book with the first chapter it is made with:
 * series-1 (book-1: chapter-1, two; sequel: chapter-1, three) and other (book-1: chapter-1;
 * notes: chapter-1, four). Four chapters hold a line, the others nothing yet.
 */
async function fourChapters(): Promise<void> {
  await workspaceApi.newWorkspace(newWorkspacePath('texts'), 'Texts');
  await workspaceApi.renameChapter('series-1', 'book-1', 'chapter-1', 'One');
  await workspaceApi.addChapter('series-1', 'book-1', 'Two');
  await workspaceApi.addBook('series-1', 'Sequel');
  await workspaceApi.addChapter('series-1', 'sequel', 'Three');
  await workspaceApi.addSeries('Other');
  await workspaceApi.addBook('other', 'Notes');
  await workspaceApi.addChapter('other', 'notes', 'Four');
  const lines: [string, string, string, string][] = [
    ['series-1', 'book-1', 'chapter-1', 'the fox one'],
    ['series-1', 'book-1', 'two', 'the fox two'],
    ['series-1', 'sequel', 'three', 'no animal'],
    ['other', 'notes', 'four', 'the fox four']
  ];
  for (const [series, book, chapter, line] of lines) await workspaceApi.saveChapterContent(series, book, chapter, words(line));
}

const address = ({ seriesSlug, bookSlug, chapterSlug }: ChapterSource) => `${seriesSlug}/${bookSlug}/${chapterSlug}`;

async function history(seriesSlug: string, bookSlug: string, chapterSlug: string): Promise<string[]> {
  const entries = await workspaceApi.listChapterHistory(seriesSlug, bookSlug, chapterSlug);
  const texts: string[] = [];
  for (const entry of entries) texts.push(textOf(JSON.stringify(await loadSnapshot(entry.id))));
  return texts;
}

async function storedLine(seriesSlug: string, bookSlug: string, chapterSlug: string): Promise<string> {
  return textOf(JSON.stringify((await workspaceApi.loadChapter(seriesSlug, bookSlug, chapterSlug)).content));
}

/** "fox" replaced by "hound" in every source that holds it. */
function houndsFor(sources: ChapterSource[]): ChapterChange[] {
  return sources.filter((s) => s.content.includes('fox')).map((source) => ({ source, content: source.content.replaceAll('fox', 'hound') }));
}

beforeEach(fourChapters);

afterEach(async () => {
  forgetUnsavedWork();
  await dbRun('DROP TRIGGER IF EXISTS refuse');
});

describe('the chapters’ texts', () => {
  it('come in the order of the sidebar, for the workspace or one book', async () => {
    const all = await loadChapterSources();
    expect(all.map(address)).toEqual([
      'series-1/book-1/chapter-1',
      'series-1/book-1/two',
      'series-1/sequel/chapter-1',
      'series-1/sequel/three',
      'other/book-1/chapter-1',
      'other/notes/chapter-1',
      'other/notes/four'
    ]);
    expect(all.filter((source) => source.content !== 'null').map((source) => textOf(source.content))).toEqual([
      'the fox one',
      'the fox two',
      'no animal',
      'the fox four'
    ]);
    const book = await loadChapterSources({ seriesSlug: 'series-1', bookSlug: 'book-1' });
    expect(book.map(address)).toEqual(['series-1/book-1/chapter-1', 'series-1/book-1/two']);
  });

  it('are as the user last wrote them where a write failed', async () => {
    await dbRun(REFUSE('kept'));
    await rejection(saveChapterText('series-1', 'book-1', 'two', words('kept fox'), contentEpoch()));
    const sources = await loadChapterSources();
    expect(textOf(sources[1].content)).toBe('kept fox');
    expect(sources.map((source) => source.stored).slice(0, 2)).toEqual([true, false]);
  });
});

describe('replacing in many chapters', () => {
  it('stores every new text in one go, each chapter’s text before in its history, and makes earlier readings stale', async () => {
    const before = contentEpoch();
    await replaceChapterTexts(houndsFor(await loadChapterSources()));
    expect(await storedLine('series-1', 'book-1', 'chapter-1')).toBe('the hound one');
    expect(await storedLine('other', 'notes', 'four')).toBe('the hound four');
    expect(await storedLine('series-1', 'sequel', 'three')).toBe('no animal');
    expect(await history('series-1', 'book-1', 'two')).toEqual(['the fox two']);
    expect(await history('series-1', 'sequel', 'three')).toEqual([]);
    expect(contentEpoch()).not.toBe(before);
  });

  it('keeps in the history the text the user last wrote, not the one stored, and no second copy of the newest snapshot', async () => {
    await workspaceApi.snapshotChapter('series-1', 'book-1', 'chapter-1');
    const [one, two] = await loadChapterSources({ seriesSlug: 'series-1', bookSlug: 'book-1' });
    const edited: ChapterSource = { ...two, content: json('the fox two, edited'), stored: false };
    await replaceChapterTexts(houndsFor([one, edited]));
    expect(await history('series-1', 'book-1', 'chapter-1')).toEqual(['the fox one']);
    expect(await history('series-1', 'book-1', 'two')).toEqual(['the fox two, edited']);
    expect(await storedLine('series-1', 'book-1', 'two')).toBe('the hound two, edited');
  });

  it('keeps the newest snapshots of each chapter only', async () => {
    for (let i = 0; i < HISTORY_LIMIT; i += 1) {
      await workspaceApi.saveChapterContent('series-1', 'book-1', 'chapter-1', words(`the fox ${i}`));
      await workspaceApi.snapshotChapter('series-1', 'book-1', 'chapter-1');
    }
    await workspaceApi.saveChapterContent('series-1', 'book-1', 'chapter-1', words('the fox last'));
    await replaceChapterTexts(houndsFor(await loadChapterSources()));
    const kept = await history('series-1', 'book-1', 'chapter-1');
    expect(kept).toHaveLength(HISTORY_LIMIT);
    expect(kept[0]).toBe('the fox last');
    expect(kept.at(-1)).toBe('the fox 1');
  });

  it('writes nothing when one chapter is refused, keeps every new text, and writes them all with their history once it can', async () => {
    const sources = await loadChapterSources();
    await dbRun(REFUSE('hound four'));
    const changes = houndsFor(sources);
    const failure = await rejection(replaceChapterTexts(changes));
    // The caller goes on with its own copies, as the search panel does with the new texts.
    for (const change of changes) Object.assign(change.source, { content: change.content, stored: false });
    expect(String(failure)).toContain('database or disk is full');
    expect(await storedLine('series-1', 'book-1', 'chapter-1')).toBe('the fox one');
    expect(await history('series-1', 'book-1', 'chapter-1')).toEqual([]);
    expect(hasUnsavedWork()).toBe(true);
    expect(textOf(JSON.stringify(unsavedChapterContent('series-1', 'book-1', 'two')))).toBe('the hound two');

    await dbRun('DROP TRIGGER refuse');
    await retryUnsavedWork();
    expect(hasUnsavedWork()).toBe(false);
    expect(await storedLine('series-1', 'book-1', 'chapter-1')).toBe('the hound one');
    expect(await storedLine('other', 'notes', 'four')).toBe('the hound four');
    expect(await history('other', 'notes', 'four')).toEqual(['the fox four']);
  });

  it('supersedes text kept for a chapter before, which a retry would otherwise write over it', async () => {
    await dbRun(REFUSE('kept'));
    await rejection(saveChapterText('series-1', 'book-1', 'two', words('kept fox'), contentEpoch()));
    await dbRun('DROP TRIGGER refuse');
    await replaceChapterTexts(houndsFor(await loadChapterSources()));
    expect(unsavedChapterContent('series-1', 'book-1', 'two')).toBeUndefined();
    await retryUnsavedWork();
    expect(await storedLine('series-1', 'book-1', 'two')).toBe('kept hound');
    expect(await history('series-1', 'book-1', 'two')).toEqual(['kept fox']);
  });
});
