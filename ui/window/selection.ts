/** Small rules of the workspace window that need no state of their own. */
import type { BookSummary, ChapterSummary, SeriesSummary, WorkspaceTree } from '../data/types';
import { failureReason, fileNameOf, isMovedFileError, movedFileText, quoted } from '../data/failure-texts';
import type { SaveArea, UnsavedItem } from '../data/unsaved-work.svelte';

export type ItemType = 'workspace' | 'series' | 'book' | 'chapter';

/** The pending rename: the item and its name when the prompt opened. */
export interface RenameTarget {
  type: ItemType;
  slug?: string;
  seriesSlug?: string;
  bookSlug?: string;
  currentName: string;
}

/** The pending delete. */
export interface DeleteTarget {
  type: Exclude<ItemType, 'workspace'>;
  slug: string;
  seriesSlug?: string;
  bookSlug?: string;
  name: string;
}

/** The scope of the export metadata dialog. */
export type MetadataTarget =
  | { type: 'series'; slug: string; name: string }
  | { type: 'book'; seriesSlug: string; bookSlug: string; name: string };

/** The one filter of the workspace file dialogs. */
export const WORKSPACE_FILTERS = [{ name: 'Quor Workspace', extensions: ['quor'] }];

/** Separates the three names of the breadcrumb. */
export const BREADCRUMB_SEPARATOR = ' \u203a ';

/** Below this window width the writing column and the status bar take their narrow forms. */
export const WIDE_LAYOUT_MIN_WIDTH = 720;

/** The workspace name for a chosen file: its last path component without a final ".quor" (any case). */
export function workspaceNameFromPath(path: string): string {
  return fileNameOf(path).replace(/\.quor$/iu, '');
}

/** "0 words", "1 word", "2 words": the count without grouping separators. */
export function wordCountText(count: number): string {
  return `${count} ${count === 1 ? 'word' : 'words'}`;
}

export function booksOf(tree: WorkspaceTree, seriesSlug: string): BookSummary[] {
  return tree.series.find((series) => series.slug === seriesSlug)?.books ?? [];
}

export function chaptersOf(tree: WorkspaceTree, seriesSlug: string, bookSlug: string): ChapterSummary[] {
  return booksOf(tree, seriesSlug).find((book) => book.slug === bookSlug)?.chapters ?? [];
}

/** Keeps `previous` where `next` equals it, slug for slug, so the lists redraw only what changed. */
function shareList<T extends { slug: string }>(previous: readonly T[], next: readonly T[], share: (old: T, fresh: T) => T): T[] {
  const bySlug = new Map(previous.map((item) => [item.slug, item]));
  let same = previous.length === next.length;
  const shared = next.map((fresh, index) => {
    const old = bySlug.get(fresh.slug);
    const item = old === undefined ? fresh : share(old, fresh);
    if (item !== previous[index]) same = false;
    return item;
  });
  return same ? (previous as T[]) : shared;
}

/**
 * `next`, made of the objects of `previous` wherever they hold the same: every change of the tree
 * answers a whole new tree, and a list of a thousand chapters should not redraw for one of them.
 */
export function shareUnchanged(previous: WorkspaceTree, next: WorkspaceTree): WorkspaceTree {
  const series = shareList(previous.series, next.series, (oldSeries, freshSeries) => {
    const books = shareList(oldSeries.books, freshSeries.books, (oldBook, freshBook) => {
      const chapters = shareList(oldBook.chapters, freshBook.chapters, (old, fresh) => (old.name === fresh.name ? old : fresh));
      return chapters === oldBook.chapters && oldBook.name === freshBook.name ? oldBook : { ...freshBook, chapters };
    });
    return books === oldSeries.books && oldSeries.name === freshSeries.name ? oldSeries : { ...freshSeries, books };
  });
  return series === previous.series && previous.name === next.name ? previous : { ...next, series };
}

/** The name of the item with `slug` in `list`, or the empty text. */
export function nameIn(list: readonly (SeriesSummary | BookSummary | ChapterSummary)[], slug: string): string {
  return list.find((item) => item.slug === slug)?.name ?? '';
}

/**
 * The item to select after the one at `index` was deleted: the one that took its place, else
 * the one before it, else none.
 */
export function successorAfterDelete<T>(list: readonly T[], index: number): T | undefined {
  return list[index] ?? list[index - 1];
}

/** What the paper says while the selection holds no chapter, and the add entry that ends it. */
export interface MissingChapterHint {
  level: 'series' | 'book' | 'chapter';
  text: string;
  addLabel: string;
}

/** The hint for the selection's first empty level, or null while it holds a chapter. */
export function missingChapterHint(seriesSlug: string, bookSlug: string, chapterSlug: string): MissingChapterHint | null {
  if (seriesSlug === '') return { level: 'series', text: 'This workspace has no series yet.', addLabel: '+ Add Series' };
  if (bookSlug === '') return { level: 'book', text: 'This series has no books yet.', addLabel: '+ Add Book' };
  if (chapterSlug === '') return { level: 'chapter', text: 'This book has no chapters yet.', addLabel: '+ Add Chapter' };
  return null;
}

/** "Rename " and the type with a capital first letter. */
export function renameTitle(type: ItemType): string {
  return `Rename ${type.charAt(0).toUpperCase()}${type.slice(1)}`;
}

/** The warning of the delete confirmation. */
export function deleteDescription(target: Pick<DeleteTarget, 'type' | 'name'>): string {
  const suffix =
    target.type === 'series' ? ' and all its books and chapters' : target.type === 'book' ? ' and all its chapters' : '';
  return `This will permanently delete "${target.name}"${suffix}. This action cannot be undone.`;
}

/** The page's shortcuts, by what they do; Ctrl serves as the modifier as well as Meta. */
export type PageShortcut = 'settings' | 'actionBar' | 'saveAs' | 'save';

/** Which page shortcut a key press is, if any. Letters are compared without regard to case. */
export function pageShortcut(event: Pick<KeyboardEvent, 'key' | 'metaKey' | 'ctrlKey' | 'shiftKey'>): PageShortcut | null {
  if (!event.metaKey && !event.ctrlKey) return null;
  switch (event.key.toLowerCase()) {
    case ',':
      return 'settings';
    case 'k':
      return 'actionBar';
    case 's':
      return event.shiftKey ? 'saveAs' : 'save';
    default:
      return null;
  }
}

const SAVE_FAILURE_LEADS: Record<SaveArea, string> = {
  text: 'Your text could not be saved',
  settings: 'Your settings could not be saved',
  metadata: 'The export metadata could not be saved'
};

/**
 * The toast of a failed save: what was not saved and why; for a workspace file moved or deleted
 * while open (at `workspacePath`), what to do about it.
 */
export function saveFailureText(area: SaveArea, error: unknown, workspacePath: string): string {
  if (isMovedFileError(error)) return movedFileText(workspacePath);
  return `${SAVE_FAILURE_LEADS[area]}: ${failureReason(error)}.`;
}

/** "one change", "3 changes". */
function changeCount(count: number): string {
  return count === 1 ? 'one change' : `${count} changes`;
}

function capitalised(text: string): string {
  return text.charAt(0).toUpperCase() + text.slice(1);
}

/** What a kept item is, for the user: the chapter by its name, the settings, or export metadata. */
export function unsavedItemLabel(item: UnsavedItem, tree: WorkspaceTree): string {
  const { target } = item;
  if (target.kind !== 'metadata') {
    const name = quoted(nameIn(chaptersOf(tree, target.seriesSlug, target.bookSlug), target.chapterSlug) || target.chapterSlug);
    return target.kind === 'chapter' ? `the text of ${name}` : `the version of ${name} saved for its history`;
  }
  if (item.area === 'settings') return 'the settings';
  const [, scope, address] = target.key.split(':');
  if (scope === 'series') return `the export metadata of ${quoted(nameIn(tree.series, address) || address)}`;
  if (scope === 'book') {
    const [seriesSlug, bookSlug] = address.split('/');
    return `the export metadata of ${quoted(nameIn(booksOf(tree, seriesSlug), bookSlug) || bookSlug)}`;
  }
  return 'the workspace\u2019s export metadata';
}

/** The mark's tooltip: how many changes wait, which, and why; empty when none does. */
export function unsavedSummary(items: readonly UnsavedItem[], tree: WorkspaceTree, workspacePath: string): string {
  if (items.length === 0) return '';
  const what = `${capitalised(changeCount(items.length))} not saved yet: ${items.map((item) => unsavedItemLabel(item, tree)).join(', ')}.`;
  const error = items.at(-1)!.error;
  if (isMovedFileError(error)) return `${what} ${movedFileText(workspacePath)}`;
  return `${what} The last try failed: ${failureReason(error)}. Saving is tried again every few seconds.`;
}

/**
 * The question before a close while its writes into the workspace at `workspacePath` still run,
 * longer than the window waits for them, and nothing has failed yet.
 */
export function pendingWritesQuestionText(workspacePath: string): string {
  return `Your latest changes are still being written to ${quoted(fileNameOf(workspacePath))}, which takes longer than it should. If you close the window now, they may be lost.`;
}

/**
 * The question before `items`, which could not be saved in the workspace at `workspacePath`, are
 * given up by closing the window (`closing`) or by opening another workspace.
 */
export function unsavedQuestionText(items: readonly UnsavedItem[], workspacePath: string, closing: boolean): string {
  const what = changeCount(items.length);
  const lost = `${closing ? 'If you close the window now' : 'If you go on'}, ${items.length === 1 ? 'it is' : 'they are'} lost.`;
  const keep = `Use Save As to keep ${items.length === 1 ? 'it' : 'them'} in another file.`;
  const file = quoted(fileNameOf(workspacePath));
  const error = items.at(-1)?.error;
  if (isMovedFileError(error)) return `${file} was moved or deleted, so ${what} could not be saved. ${lost} ${keep}`;
  return `${capitalised(what)} could not be saved in ${file}: ${failureReason(error)}. ${lost} ${keep}`;
}
