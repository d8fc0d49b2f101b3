import { describe, expect, it } from 'vitest';
import type { WorkspaceTree } from '../../../ui/data/types';
import {
  deleteDescription,
  pageShortcut,
  renameTitle,
  shareUnchanged,
  unsavedQuestionText,
  unsavedSummary,
  wordCountText,
  workspaceNameFromPath
} from '../../../ui/window/selection';
import type { UnsavedItem } from '../../../ui/data/unsaved-work.svelte';

describe('workspaceNameFromPath', () => {
  it.each([
    ['C:\\Users\\me\\Documents\\Saga.Quor', 'Saga'],
    ['/home/me/Notes.quor', 'Notes'],
    ['/home/me/Notes.QUOR', 'Notes'],
    ['/home/me/archive.quor.bak', 'archive.quor.bak'],
    ['/home/me/.quor', ''],
    ['plain', 'plain']
  ])('names %j %j', (path, name) => {
    expect(workspaceNameFromPath(path)).toBe(name);
  });
});

describe('the small texts of the window', () => {
  it.each([
    [0, '0 words'],
    [1, '1 word'],
    [2, '2 words'],
    [1234, '1234 words']
  ])('counts %i as %j', (count, text) => {
    expect(wordCountText(count)).toBe(text);
  });

  it.each([
    ['series', 'Series 1', 'Rename Series', 'This will permanently delete "Series 1" and all its books and chapters. This action cannot be undone.'],
    ['book', 'Book "2"', 'Rename Book', 'This will permanently delete "Book "2"" and all its chapters. This action cannot be undone.'],
    ['chapter', '<b>x</b>', 'Rename Chapter', 'This will permanently delete "<b>x</b>". This action cannot be undone.']
  ] as const)('titles and warns for a %s', (type, name, title, warning) => {
    expect(renameTitle(type)).toBe(title);
    expect(deleteDescription({ type, name })).toBe(warning);
  });
});

describe('pageShortcut', () => {
  it.each([
    [{ key: 's', ctrlKey: true }, 'save'],
    [{ key: 'S', ctrlKey: true }, 'save'],
    [{ key: 'S', metaKey: true, shiftKey: true }, 'saveAs'],
    [{ key: 's', ctrlKey: true, shiftKey: true }, 'saveAs'],
    [{ key: 'k', metaKey: true }, 'actionBar'],
    [{ key: 'K', ctrlKey: true }, 'actionBar'],
    [{ key: ',', ctrlKey: true }, 'settings'],
    [{ key: 's' }, null],
    [{ key: 's', shiftKey: true }, null],
    [{ key: 'b', ctrlKey: true }, null]
  ])('takes %j for %s', (event, shortcut) => {
    expect(pageShortcut({ metaKey: false, ctrlKey: false, shiftKey: false, ...event })).toBe(shortcut);
  });
});

describe('shareUnchanged', () => {
  const chapters = (...names: string[]) => names.map((name, i) => ({ name, slug: `chapter-${i + 1}` }));
  const tree = (...names: string[]): WorkspaceTree => ({
    name: 'W',
    series: [
      { name: 'S', slug: 'series-1', books: [{ name: 'B', slug: 'book-1', chapters: chapters(...names) }] },
      { name: 'T', slug: 'series-2', books: [{ name: 'C', slug: 'book-1', chapters: chapters('x') }] }
    ]
  });

  it('answers the previous tree itself when nothing changed', () => {
    const previous = tree('a', 'b');
    expect(shareUnchanged(previous, tree('a', 'b'))).toBe(previous);
  });

  it('keeps every object that holds the same and answers the new values', () => {
    const previous = tree('a', 'b', 'c');
    const renamed = shareUnchanged(previous, tree('a', 'B', 'c'));
    expect(renamed).toEqual(tree('a', 'B', 'c'));
    const [before, after] = [previous.series[0].books[0].chapters, renamed.series[0].books[0].chapters];
    expect([after[0] === before[0], after[1] === before[1], after[2] === before[2]]).toEqual([true, false, true]);
    expect(renamed.series[1]).toBe(previous.series[1]);
  });

  it('keeps the remaining chapters when one goes and a new name comes', () => {
    const previous = tree('a', 'b', 'c');
    const next = tree('a', 'b');
    next.series[0].books[0].chapters = [previous.series[0].books[0].chapters[0], { name: 'c', slug: 'chapter-3' }];
    const shared = shareUnchanged(previous, structuredClone(next));
    expect(shared.series[0].books[0].chapters.map((c) => c.slug)).toEqual(['chapter-1', 'chapter-3']);
    expect(shared.series[0].books[0].chapters[1]).toBe(previous.series[0].books[0].chapters[2]);
    const renamedWorkspace = shareUnchanged(previous, { ...structuredClone(previous), name: 'V' });
    expect(renamedWorkspace.name).toBe('V');
    expect(renamedWorkspace.series).toBe(previous.series);
  });
});

describe('what the window says of work that could not be saved', () => {
  const TREE: WorkspaceTree = {
    name: 'Saga',
    series: [{ name: 'First', slug: 'first', books: [{ name: 'Dawn', slug: 'dawn', chapters: [{ name: 'Opening', slug: 'opening' }] }] }]
  };
  const FULL = 'database or disk is full';
  const MOVED = 'attempt to write a readonly database (the file was moved or deleted)';
  const chapter: UnsavedItem = { target: { kind: 'chapter', seriesSlug: 'first', bookSlug: 'dawn', chapterSlug: 'opening' }, area: 'text', error: FULL };
  const settings: UnsavedItem = { target: { kind: 'metadata', key: 'settings' }, area: 'settings', error: FULL };
  const book: UnsavedItem = { target: { kind: 'metadata', key: 'export-metadata:book:first/dawn' }, area: 'metadata', error: FULL };
  const workspace: UnsavedItem = { target: { kind: 'metadata', key: 'export-metadata' }, area: 'metadata', error: MOVED };

  it('lists each change by what it is, with why the last try failed', () => {
    expect(unsavedSummary([], TREE, '/w/Saga.quor')).toBe('');
    expect(unsavedSummary([chapter, settings, book], TREE, '/w/Saga.quor')).toBe(
      '3 changes not saved yet: the text of \u201cOpening\u201d, the settings, the export metadata of \u201cDawn\u201d. The last try failed: no space left on the disk (database or disk is full). Saving is tried again every few seconds.'
    );
    expect(unsavedSummary([workspace], TREE, '/w/Saga.quor')).toBe(
      'One change not saved yet: the workspace\u2019s export metadata. \u201cSaga.quor\u201d was moved or deleted. Use Save As to keep your work.'
    );
  });

  it.each([
    [[chapter], true, 'One change could not be saved in \u201cSaga.quor\u201d: no space left on the disk (database or disk is full). If you close the window now, it is lost. Use Save As to keep it in another file.'],
    [[chapter, settings], false, '2 changes could not be saved in \u201cSaga.quor\u201d: no space left on the disk (database or disk is full). If you go on, they are lost. Use Save As to keep them in another file.'],
    [[chapter, workspace], true, '\u201cSaga.quor\u201d was moved or deleted, so 2 changes could not be saved. If you close the window now, they are lost. Use Save As to keep them in another file.']
  ])('asks before %j are given up (closing: %s)', (items, closing, text) => {
    expect(unsavedQuestionText(items, '/w/Saga.quor', closing)).toBe(text);
  });
});
