/**
 * Export of the long book as the user waits for it: from the open workspace through the save
 * dialog (answered by script) to the written file. The same code runs in node against
 * out/quor-bridge and in the window's page.
 */
import { loadBookChapters } from '../../ui/data/chapters';
import { workspaceApi } from '../../ui/data/workspace';
import { buildDocx, exportBookDocx } from '../../ui/export/docx';
import { buildEpub, exportBookEpub } from '../../ui/export/epub';
import { AUTOMATION_ANSWER_DIALOG } from '../../ui/host/commands';
import { invoke } from '../../ui/host/core';
import { generateLongBook } from '../../tests/ui/export/support/long-book';
import { timesOf } from './timing';

const SERIES = 'series-1';
const BOOK = 'book-1';
const longBook = generateLongBook().book;

const answerNextDialog = (answer: string | null) => invoke(AUTOMATION_ANSWER_DIALOG, { answer });

/** The long book as Markdown, the input of the reference converter. */
export function longBookMarkdown(): string {
  return generateLongBook().markdown;
}

/** Makes the workspace at `path` the open one, holding the long book as its first book. */
export async function openLongBookWorkspace(path: string): Promise<void> {
  await workspaceApi.newWorkspace(path, 'Bench');
  for (const [i, chapter] of longBook.chapters.entries()) {
    if (i > 0) await workspaceApi.addChapter(SERIES, BOOK, chapter.name);
    await workspaceApi.saveChapterContent(SERIES, BOOK, `chapter-${i + 1}`, chapter.content as never);
  }
  await workspaceApi.renameBook(SERIES, BOOK, longBook.title);
}

/** Exports the open workspace's long book `runs` times, to `${target}-N.docx`, as the menu does. */
export function exportDocx(target: string, runs: number): Promise<number[]> {
  return timesOf(runs, async (run) => {
    await answerNextDialog(`${target}-${run}.docx`);
    await exportBookDocx(SERIES, BOOK, longBook.metadata, longBook.title);
  });
}

/** Exports the open workspace's long book `runs` times, to `${target}-N.epub`, as the menu does. */
export function exportEpub(target: string, runs: number): Promise<number[]> {
  return timesOf(runs, async (run) => {
    await answerNextDialog(`${target}-${run}.epub`);
    await exportBookEpub(SERIES, BOOK, longBook.metadata, longBook.title);
  });
}

/** Reads the open workspace's long book through the host `runs` times, as both exports begin. */
export function readLongBook(runs: number): Promise<number[]> {
  return timesOf(runs, () => loadBookChapters(SERIES, BOOK));
}

/** Builds the DOCX of the long book in memory `runs` times: the export without reading and writing. */
export function buildDocxInMemory(runs: number): Promise<number[]> {
  return timesOf(runs, async () => (await buildDocx(longBook.title, longBook.metadata, longBook.chapters)).arrayBuffer());
}

/** Builds the EPUB of the long book in memory `runs` times. */
export function buildEpubInMemory(runs: number): Promise<number[]> {
  return timesOf(runs, async () => (await buildEpub({ ...longBook, identifier: 'urn:uuid:bench' })).arrayBuffer());
}
