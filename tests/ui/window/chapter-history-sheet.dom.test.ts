import { flushSync } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { dbQuery, dbRun } from '../../../ui/data/commands';
import { contentEpoch } from '../../../ui/data/epoch';
import type { ChapterContent } from '../../../ui/data/types';
import { workspaceApi } from '../../../ui/data/workspace';
import ChapterHistorySheet from '../../../ui/window/chapter-history-sheet.svelte';
import { newWorkspacePath, pause, useHost } from '../data/support';
import { cleanup, render, settle } from '../kit/mount';
import { buttonsByText, click } from './support/dom';
import { boundProps } from './support/props.svelte';

useHost();

const ADDRESS = ['series-1', 'book-1', 'chapter-1'] as const;

function paragraphs(...texts: string[]): ChapterContent {
  return {
    root: {
      type: 'root',
      version: 1,
      direction: null,
      format: '',
      indent: 0,
      children: texts.map((text) => ({
        type: 'paragraph',
        version: 1,
        direction: null,
        format: '',
        indent: 0,
        textFormat: 0,
        textStyle: '',
        children: [{ type: 'text', version: 1, detail: 0, format: 0, mode: 'normal', style: '', text }]
      }))
    }
  };
}

/** Saves and snapshots each text in turn, oldest first. */
async function saveVersions(...texts: string[]): Promise<void> {
  for (const text of texts) {
    await workspaceApi.saveChapterContent(...ADDRESS, paragraphs(text));
    await workspaceApi.snapshotChapter(...ADDRESS);
    await pause(3);
  }
}

async function storedText(): Promise<string> {
  return (await dbQuery('SELECT content FROM chapters WHERE slug = ?', [ADDRESS[2]]))[0][0] as string;
}

function openSheet(extra: Partial<{ onRestore: () => void; beforeRestore: () => Promise<void> }> = {}) {
  const props = boundProps({
    open: true,
    seriesSlug: ADDRESS[0],
    bookSlug: ADDRESS[1],
    chapterSlug: ADDRESS[2],
    onRestore: vi.fn(),
    ...extra
  } as {
    open: boolean;
    seriesSlug: string;
    bookSlug: string;
    chapterSlug: string;
    onRestore: () => void;
  });
  render(ChapterHistorySheet, props);
  return props;
}

function rows(): HTMLElement[] {
  return [...document.querySelectorAll<HTMLElement>('[data-history-entry]')];
}

function rowTexts(): string[] {
  return rows().map((row) => [...row.querySelectorAll('span')].map((span) => span.textContent).join(' | '));
}

/** Lets the host answer until `done` holds. */
async function until(done: () => boolean): Promise<void> {
  for (let i = 0; i < 60 && !done(); i++) await settle();
  expect(done()).toBe(true);
}

function restoreButton(row: HTMLElement): HTMLButtonElement {
  return row.querySelector<HTMLButtonElement>('button[aria-label="Restore this version"]')!;
}

beforeEach(async () => {
  await workspaceApi.newWorkspace(newWorkspacePath('history'), 'H');
});

afterEach(cleanup);

describe('ChapterHistorySheet', () => {
  it('lists the snapshots newest first with their time and word count', async () => {
    await saveVersions('one', 'one two', 'one two three');
    openSheet();
    await until(() => rows().length === 3);
    expect(rowTexts()).toEqual(['Just now | 3 words', 'Just now | 2 words', 'Just now | 1 words']);
    expect(document.querySelector('[data-slot="sheet-title"]')?.textContent?.trim()).toBe('Restore Chapter');
    expect(document.querySelector('[data-slot="sheet-description"]')?.textContent).toBe('Select a saved version to restore.');
  });

  it('says "No saved versions yet." for a chapter never saved explicitly', async () => {
    openSheet();
    await until(() => document.body.textContent!.includes('No saved versions yet.'));
    expect(rows()).toHaveLength(0);
  });

  it('makes no query while a slug is empty, and lists the chapter once one is chosen', async () => {
    await saveVersions('only');
    const props = openSheet();
    props.chapterSlug = '';
    flushSync();
    await settle();
    expect(rows()).toHaveLength(0);
    props.chapterSlug = ADDRESS[2];
    flushSync();
    await until(() => rows().length === 1);
  });

  it('lists another chapter when the selection changes while open, never offering the first one meanwhile', async () => {
    await saveVersions('first a', 'first b');
    await workspaceApi.addChapter('series-1', 'book-1', 'Second');
    await workspaceApi.saveChapterContent('series-1', 'book-1', 'second', paragraphs('second'));
    await workspaceApi.snapshotChapter('series-1', 'book-1', 'second');
    const props = openSheet();
    await until(() => rows().length === 2);
    props.chapterSlug = 'second';
    flushSync();
    // The first chapter's versions must not stay restorable into the second one.
    expect(rows()).toHaveLength(0);
    await until(() => rows().length === 1);
    expect(rowTexts()).toEqual(['Just now | 1 words']);
  });

  it('asks on one row at a time, and forgets the question when closed and opened again', async () => {
    await saveVersions('a', 'b');
    const props = openSheet();
    await until(() => rows().length === 2);
    click(restoreButton(rows()[0]));
    expect(buttonsByText('Restore', rows()[0])).toHaveLength(1);
    click(restoreButton(rows()[1]));
    expect(buttonsByText('Restore', rows()[0])).toHaveLength(0);
    expect(buttonsByText('Cancel', rows()[1])).toHaveLength(1);
    click(buttonsByText('Cancel', rows()[1])[0]);
    expect(rows().map((row) => Boolean(restoreButton(row)))).toEqual([true, true]);
    click(restoreButton(rows()[1]));
    props.open = false;
    flushSync();
    await settle();
    props.open = true;
    flushSync();
    await until(() => rows().length === 2);
    expect(rows().map((row) => Boolean(restoreButton(row)))).toEqual([true, true]);
  });

  it('restores the oldest version, reloads the editor and closes, and a save of the text shown before does not land', async () => {
    await saveVersions('oldest text', 'middle text', 'newest text');
    // The editor's text was read before the restore; its autosave fires while the restore runs.
    const shownBefore = contentEpoch();
    const onRestore = vi.fn();
    const props = openSheet({ onRestore });
    await until(() => rows().length === 3);
    click(restoreButton(rows()[2]));
    click(buttonsByText('Restore', rows()[2])[0]);
    const lateAutosave = workspaceApi.saveChapterContent(...ADDRESS, paragraphs('shown before'), shownBefore);
    expect(buttonsByText('Restore', rows()[2])[0].disabled).toBe(true);
    expect(buttonsByText('Cancel', rows()[2])[0].disabled).toBe(true);
    await lateAutosave;
    await until(() => onRestore.mock.calls.length === 1);
    expect(props.open).toBe(false);
    expect(JSON.parse(await storedText())).toEqual(paragraphs('oldest text'));
    expect((await workspaceApi.listChapterHistory(...ADDRESS)).length).toBe(3);
  });

  it('writes the text shown first and keeps it in the history, as its question says', async () => {
    await saveVersions('oldest text', 'newest text');
    const onRestore = vi.fn();
    const beforeRestore = vi.fn(async () => {
      await workspaceApi.saveChapterContent(...ADDRESS, paragraphs('typed since'));
    });
    openSheet({ onRestore, beforeRestore });
    await until(() => rows().length === 2);
    click(restoreButton(rows()[1]));
    expect(rows()[1].textContent).toContain('Your current text is kept in the history.');
    expect(rows()[0].textContent).not.toContain('kept in the history');
    click(buttonsByText('Restore', rows()[1])[0]);
    await until(() => onRestore.mock.calls.length === 1);
    expect(beforeRestore).toHaveBeenCalledTimes(1);
    expect(JSON.parse(await storedText())).toEqual(paragraphs('oldest text'));
    const history = await workspaceApi.listChapterHistory(...ADDRESS);
    expect(history).toHaveLength(3);
    expect(await workspaceApi.restoreSnapshot(...ADDRESS, history[0].id)).toBeUndefined();
    expect(JSON.parse(await storedText())).toEqual(paragraphs('typed since'));
  });

  it('restores nothing when the text shown cannot be written first', async () => {
    await saveVersions('oldest text', 'newest text');
    const onRestore = vi.fn();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const props = openSheet({ onRestore, beforeRestore: () => Promise.reject('database or disk is full') });
    await until(() => rows().length === 2);
    click(restoreButton(rows()[1]));
    click(buttonsByText('Restore', rows()[1])[0]);
    await until(() => document.querySelector('[role="alert"]') !== null);
    expect(document.querySelector('[role="alert"]')?.textContent).toBe('This version could not be restored: database or disk is full');
    expect(props.open).toBe(true);
    expect(onRestore).not.toHaveBeenCalled();
    expect(JSON.parse(await storedText())).toEqual(paragraphs('newest text'));
    expect(await workspaceApi.listChapterHistory(...ADDRESS)).toHaveLength(2);
    vi.restoreAllMocks();
  });

  it('stays open with a message and the row back to its button when the version is gone', async () => {
    await saveVersions('kept');
    const onRestore = vi.fn();
    const props = openSheet({ onRestore });
    await until(() => rows().length === 1);
    await dbRun('DELETE FROM chapter_history');
    vi.spyOn(console, 'error').mockImplementation(() => {});
    click(restoreButton(rows()[0]));
    click(buttonsByText('Restore', rows()[0])[0]);
    await until(() => document.querySelector('[role="alert"]') !== null);
    expect(document.querySelector('[role="alert"]')?.textContent).toMatch(/could not be restored: snapshot \d+ not found/);
    expect(props.open).toBe(true);
    expect(onRestore).not.toHaveBeenCalled();
    expect(restoreButton(rows()[0])).toBeTruthy();
    expect(JSON.parse(await storedText())).toEqual(paragraphs('kept'));
    vi.restoreAllMocks();
  });

  it('says so when a stored version is not JSON, and changes nothing stored', async () => {
    await saveVersions('good');
    await dbRun(
      "INSERT INTO chapter_history (chapter_id, content) SELECT id, '{broken' FROM chapters WHERE slug = ?",
      [ADDRESS[2]]
    );
    vi.spyOn(console, 'error').mockImplementation(() => {});
    openSheet();
    await until(() => document.querySelector('[role="alert"]') !== null);
    expect(document.querySelector('[role="alert"]')?.textContent).toContain('The saved versions could not be read');
    expect(await dbQuery('SELECT content FROM chapter_history ORDER BY id')).toEqual([
      [JSON.stringify(paragraphs('good'))],
      ['{broken']
    ]);
    vi.restoreAllMocks();
  });
});
