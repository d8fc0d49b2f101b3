/**
 * What the workspace page asks of the data layer for its own steps, without the page: open a
 * workspace and load its first chapter, leave a chapter for another (save one, load the next),
 * add and delete a chapter. The same code runs in node against out/quor-bridge and in the window.
 */
import { loadChapter } from '../../ui/data/chapters';
import { addBook, addChapter, addSeries, deleteBook, deleteChapter, deleteSeries, loadWorkspaceTree } from '../../ui/data/tree';
import type { ChapterContent } from '../../ui/data/types';
import { workspaceApi } from '../../ui/data/workspace';
import { content, paragraph, text } from '../../tests/ui/export/support/fixtures';
import { timesOf } from './timing';

const VOCABULARY = ['the', 'quiet', 'harbour', 'lantern', 'whispered', 'across', 'salt', 'and', 'stone', 'river'];
const WORDS_PER_PARAGRAPH = 100;

/** A chapter of `words` words in paragraphs of 100; `seed` shifts where the words begin. */
export function chapterOfWords(words: number, seed = 0): ChapterContent {
  const paragraphs: unknown[] = [];
  for (let done = 0; done < words; done += WORDS_PER_PARAGRAPH) {
    const length = Math.min(WORDS_PER_PARAGRAPH, words - done);
    paragraphs.push(paragraph([text(Array.from({ length }, (_, i) => VOCABULARY[(done + i + seed) % VOCABULARY.length]).join(' '))]));
  }
  return content(...paragraphs);
}

/** Opens the workspace at `path` and loads its first chapter, `runs` times. */
export function openWithFirstChapter(path: string, runs: number): Promise<number[]> {
  return timesOf(runs, async () => {
    await workspaceApi.openWorkspace(path);
    await loadChapter('series-1', 'book-1', 'chapter-1');
  });
}

/** In the workspace at `path`, saves a 10,000-word first chapter and loads the second, as a switch between them does, `runs` times. */
export async function leaveChapter(path: string, runs: number): Promise<number[]> {
  await workspaceApi.openWorkspace(path);
  const chapter = chapterOfWords(10_000);
  return timesOf(runs, async () => {
    await workspaceApi.saveChapterContent('series-1', 'book-1', 'chapter-1', chapter);
    await loadChapter('series-1', 'book-1', 'chapter-2');
  });
}

/** In the workspace at `path`, adds a chapter to the first book and deletes it again, `runs` times; answers both lists of times. */
export async function addAndDeleteChapter(path: string, runs: number): Promise<{ adds: number[]; deletes: number[] }> {
  await workspaceApi.openWorkspace(path);
  const adds: number[] = [];
  const deletes: number[] = [];
  for (let run = 0; run < runs; run += 1) {
    adds.push(...(await timesOf(1, () => addChapter('series-1', 'book-1', 'Added'))));
    deletes.push(...(await timesOf(1, () => deleteChapter('series-1', 'book-1', 'added'))));
  }
  return { adds, deletes };
}

/** The level of the outline a delete works on. */
export type Level = 'series' | 'book' | 'chapter';

/**
 * In the workspace at `path`, deletes the second item of the first list of `level` (so every item
 * after it is renumbered) and adds one back at the end, `runs` times; answers the deletes' times.
 */
export async function deleteSecond(path: string, level: Level, runs: number): Promise<number[]> {
  await workspaceApi.openWorkspace(path);
  const times: number[] = [];
  for (let run = 0; run < runs; run += 1) {
    const { series } = await loadWorkspaceTree();
    const [first] = series;
    const [book] = first.books;
    if (level === 'series') {
      times.push(...(await timesOf(1, () => deleteSeries(series[1].slug))));
      await addSeries('Added');
    } else if (level === 'book') {
      times.push(...(await timesOf(1, () => deleteBook(first.slug, first.books[1].slug))));
      await addBook(first.slug, 'Added');
    } else {
      times.push(...(await timesOf(1, () => deleteChapter(first.slug, book.slug, book.chapters[1].slug))));
      await addChapter(first.slug, book.slug, 'Added');
    }
  }
  return times;
}
