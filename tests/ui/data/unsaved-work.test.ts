import { mkdirSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { startContentEpoch, contentEpoch } from '../../../ui/data/epoch';
import { saveSettings, settingsStore } from '../../../ui/data/settings.svelte';
import type { ChapterContent } from '../../../ui/data/types';
import { listChapterHistory, loadSnapshot } from '../../../ui/data/chapters';
import { dbRun } from '../../../ui/data/commands';
import {
  forgetUnsavedWork,
  forgetUnsavedWorkUnder,
  hasUnsavedWork,
  onSaveFailureRun,
  retryUnsavedWork,
  saveChapterSnapshot,
  saveChapterText,
  saveMetadataValue,
  unsavedChapterContent,
  unsavedItems,
  type ItemAddress,
  type SaveArea
} from '../../../ui/data/unsaved-work.svelte';
import { workspaceApi } from '../../../ui/data/workspace';
import { loadScopedMetadata, saveExportMetadata, saveScopedMetadata } from '../../../ui/export/metadata.svelte';
import { content, paragraph as block, text } from '../export/support/fixtures';
import { runExclusive } from '../../../ui/data/serial';
import { lock, newWorkspacePath, rejection, unlock, useHost, workspaceInLockedFolder } from './support';

const log = useHost();

const READ_ONLY = 'attempt to write a readonly database';
/** SQLite's text when the folder takes no journal file. */
const NO_JOURNAL = 'unable to open database file';
const ADDRESS = ['series-1', 'book-1', 'chapter-1'] as const;

const paragraph = (words: string): ChapterContent => content(block([text(words)]));

async function storedText(): Promise<unknown> {
  return (await workspaceApi.loadChapter(...ADDRESS)).content;
}

afterEach(() => {
  forgetUnsavedWork();
  vi.restoreAllMocks();
});

describe('the read-only probe', () => {
  it('finds a writable workspace writable and leaves every byte of it as it was', async () => {
    const path = newWorkspacePath('writable');
    await workspaceApi.newWorkspace(path, 'Open');
    const before = readFileSync(path);
    expect(await workspaceApi.isReadOnly()).toBe(false);
    expect(readFileSync(path)).toEqual(before);
  });

  it('finds a workspace SQLite could only open for reading read-only', async (context) => {
    const path = newWorkspacePath('immutable');
    await workspaceApi.newWorkspace(path, 'Locked');
    if (!lock(path)) return context.skip();
    await workspaceApi.openWorkspace(path);
    expect(await workspaceApi.isReadOnly()).toBe(true);
  });

  it('finds a workspace in a folder that takes no new file read-only, and leaves the file as it was', async (context) => {
    const path = await workspaceInLockedFolder('folder');
    if (path === null) return context.skip();
    const before = readFileSync(path);
    expect(await workspaceApi.isReadOnly()).toBe(true);
    expect(readFileSync(path)).toEqual(before);
  });
});

describe('work that could not be saved', () => {
  it('keeps the newest text of a chapter, and stores it once the file takes writes again', async (context) => {
    const path = await workspaceInLockedFolder('text');
    if (path === null) return context.skip();
    const epoch = contentEpoch();
    expect(await rejection(saveChapterText(...ADDRESS, paragraph('first'), epoch))).toBe(NO_JOURNAL);
    expect(await rejection(saveChapterText(...ADDRESS, paragraph('second'), epoch))).toBe(NO_JOURNAL);
    expect(unsavedChapterContent(...ADDRESS)).toEqual(paragraph('second'));
    expect(unsavedItems()).toEqual([{ target: { kind: 'chapter', seriesSlug: 'series-1', bookSlug: 'book-1', chapterSlug: 'chapter-1' }, area: 'text', error: NO_JOURNAL }]);

    // Tried again while the folder still takes nothing: kept as it was.
    await retryUnsavedWork();
    expect(hasUnsavedWork()).toBe(true);
    unlock(dirname(path));
    await retryUnsavedWork();
    expect(hasUnsavedWork()).toBe(false);
    expect(unsavedChapterContent(...ADDRESS)).toBeUndefined();
    expect(await storedText()).toEqual(paragraph('second'));
  });

  it('stores kept work with the next save of anything that gets through', async (context) => {
    const path = await workspaceInLockedFolder('next');
    if (path === null) return context.skip();
    await rejection(saveChapterText(...ADDRESS, paragraph('kept'), contentEpoch()));
    unlock(dirname(path));
    settingsStore.editorFontSize = 21;
    await saveSettings();
    await vi.waitFor(async () => expect(await storedText()).toEqual(paragraph('kept')));
    expect(hasUnsavedWork()).toBe(false);
  });

  it('counts a save skipped as stale as no success: the text stays kept', async (context) => {
    const path = await workspaceInLockedFolder('stale');
    if (path === null) return context.skip();
    const epoch = contentEpoch();
    await rejection(saveChapterText(...ADDRESS, paragraph('typed'), epoch));
    unlock(dirname(path));
    // A snapshot restored meanwhile makes text read before it stale.
    startContentEpoch();
    await saveChapterText(...ADDRESS, paragraph('stale'), epoch);
    expect(unsavedChapterContent(...ADDRESS)).toEqual(paragraph('typed'));
    expect(await storedText()).toBeNull();
  });

  it('never writes work kept for one workspace into another', async (context) => {
    const path = await workspaceInLockedFolder('first');
    if (path === null) return context.skip();
    await rejection(saveChapterText(...ADDRESS, paragraph('for the first'), contentEpoch()));
    await workspaceApi.newWorkspace(newWorkspacePath('second'), 'Second');
    await retryUnsavedWork();
    expect(await storedText()).toBeNull();
    expect(hasUnsavedWork()).toBe(true);
  });

  it.for<[string, SaveArea, () => Promise<void>, string, string]>([
    ['the settings', 'settings', saveSettings, '[settings] save failed:', 'settings'],
    ['the workspace metadata', 'metadata', saveExportMetadata, '[export-metadata] save failed:', 'export-metadata'],
    [
      'a series\u2019 metadata',
      'metadata',
      () => saveScopedMetadata('export-metadata:series:series-1', { author: 'A' }),
      '[export-metadata] saveScoped failed:',
      'export-metadata:series:series-1'
    ]
  ])('keeps %s, logged as before and announced once per run', async ([, area, save, consoleText, key], context) => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const path = newWorkspacePath('immutable');
    await workspaceApi.newWorkspace(path, 'Locked');
    if (!lock(path)) return context.skip();
    await workspaceApi.openWorkspace(path);
    const announced: [SaveArea, unknown][] = [];
    const stop = onSaveFailureRun((failed, error) => announced.push([failed, error]));
    try {
      await save();
      await save();
      expect(errors).toHaveBeenCalledWith(consoleText, READ_ONLY);
      expect(unsavedItems()).toEqual([{ target: { kind: 'metadata', key }, area, error: READ_ONLY }]);
      expect(announced).toEqual([[area, READ_ONLY]]);
    } finally {
      stop();
    }
  });

  it('writes only the newest of the writes of a chapter that wait their turn, as behind a lock', async () => {
    await workspaceApi.newWorkspace(newWorkspacePath('queued'), 'Queued');
    let open!: () => void;
    const held = runExclusive(() => new Promise<void>((resolve) => (open = resolve)));
    log.clear();
    const writes = ['one', 'one two', 'one two three'].map((words) => saveChapterText(...ADDRESS, paragraph(words)));
    const settings = [18, 19].map((size) => saveMetadataValue('settings', `{"editorFontSize":${size}}`));
    open();
    await Promise.all([held, ...writes, ...settings]);
    expect(log.sent.map(({ args }) => String(args.sql).split(' ')[0])).toEqual(['UPDATE', 'INSERT']);
    expect(await storedText()).toEqual(paragraph('one two three'));
    expect(await workspaceApi.getMetadata('settings')).toBe('{"editorFontSize":19}');
  });

  it('lists kept work in the order of the latest failures', async (context) => {
    const path = await workspaceInLockedFolder('order');
    if (path === null) return context.skip();
    await rejection(saveChapterText(...ADDRESS, paragraph('first')));
    await rejection(saveMetadataValue('settings', '{}'));
    await rejection(saveChapterText(...ADDRESS, paragraph('again')));
    expect(unsavedItems().map((item) => item.target.kind)).toEqual(['metadata', 'chapter']);
  });

  // Series a holds books x (chapters one, one-2) and y (chapter one); series b holds book x (chapter one).
  const OUTLINE = [
    ['a', 'x', 'one'],
    ['a', 'x', 'one-2'],
    ['a', 'y', 'one'],
    ['b', 'x', 'one']
  ] as const;
  const EVERYTHING_KEPT = [
    ...OUTLINE.map((address) => `chapter:${address.join('/')}`),
    'snapshot:a/x/one',
    'snapshot:b/x/one',
    ...['series:a', 'book:a/x', 'book:a/y', 'series:b'].map((key) => `metadata:export-metadata:${key}`),
    'metadata:settings'
  ];

  it.for<[string, ItemAddress, string[]]>([
    ['a series', { seriesSlug: 'a' }, ['chapter:b/x/one', 'snapshot:b/x/one', 'metadata:export-metadata:series:b', 'metadata:settings']],
    ['a book', { seriesSlug: 'a', bookSlug: 'x' }, EVERYTHING_KEPT.filter((id) => !`${id}/`.includes(':a/x/'))],
    ['a chapter', { seriesSlug: 'a', bookSlug: 'x', chapterSlug: 'one' }, EVERYTHING_KEPT.filter((id) => !id.endsWith(':a/x/one'))]
  ])('drops the work kept under %s deleted, and only that', async ([, deleted, left], context) => {
    const folder = newWorkspacePath('under').replace(/\.quor$/u, '');
    mkdirSync(folder);
    await workspaceApi.newWorkspace(join(folder, 'outline.quor'), 'Outline');
    for (const [series, book, chapter] of OUTLINE) {
      await dbRun('INSERT OR IGNORE INTO series (name, slug, position) VALUES (?, ?, 9)', [series, series]);
      await dbRun('INSERT OR IGNORE INTO books (series_id, name, slug, position) SELECT id, ?, ?, 9 FROM series WHERE slug = ?', [book, book, series]);
      await dbRun(
        'INSERT INTO chapters (book_id, name, slug, position) SELECT b.id, ?, ?, 9 FROM books b JOIN series s ON s.id = b.series_id WHERE s.slug = ? AND b.slug = ?',
        [chapter, chapter, series, book]
      );
    }
    if (!lock(folder)) return context.skip();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    for (const [series, book, chapter] of OUTLINE) await rejection(saveChapterText(series, book, chapter, paragraph(chapter)));
    await rejection(saveChapterSnapshot('a', 'x', 'one'));
    await rejection(saveChapterSnapshot('b', 'x', 'one'));
    for (const key of ['series:a', 'book:a/x', 'book:a/y', 'series:b']) await saveScopedMetadata(`export-metadata:${key}`, { author: key });
    await saveSettings();
    expect(unsavedItems()).toHaveLength(EVERYTHING_KEPT.length);
    forgetUnsavedWorkUnder(deleted);
    const ids = unsavedItems().map(({ target }) =>
      target.kind === 'metadata' ? `metadata:${target.key}` : `${target.kind}:${target.seriesSlug}/${target.bookSlug}/${target.chapterSlug}`
    );
    expect(ids.sort()).toEqual([...left].sort());
  });

  it('drops the failure of a write still running for a chapter deleted meanwhile', async (context) => {
    const path = await workspaceInLockedFolder('running');
    if (path === null) return context.skip();
    const writing = rejection(saveChapterText(...ADDRESS, paragraph('late')));
    forgetUnsavedWorkUnder({ seriesSlug: 'series-1', bookSlug: 'book-1' });
    expect(await writing).toBe(NO_JOURNAL);
    expect(hasUnsavedWork()).toBe(false);
  });

  it('keeps the version saved for the history with the text, and stores both once the file takes writes', async (context) => {
    const path = await workspaceInLockedFolder('version');
    if (path === null) return context.skip();
    await rejection(saveChapterText(...ADDRESS, paragraph('saved version')));
    expect(await rejection(saveChapterSnapshot(...ADDRESS))).toBe(NO_JOURNAL);
    expect(unsavedItems().map((item) => item.target.kind)).toEqual(['chapter', 'snapshot']);
    unlock(dirname(path));
    // Typed after the save: the history still gets the version that was saved.
    await saveChapterText(...ADDRESS, paragraph('typed later'));
    await vi.waitFor(() => expect(hasUnsavedWork()).toBe(false));
    const history = await listChapterHistory(...ADDRESS);
    expect(await Promise.all(history.map((entry) => loadSnapshot(entry.id)))).toEqual([paragraph('saved version')]);
    expect(await storedText()).toEqual(paragraph('typed later'));
  });

  it('keeps the text stored at a save when only its snapshot fails', async () => {
    await workspaceApi.newWorkspace(newWorkspacePath('snapshot'), 'Snapshot');
    await saveChapterText(...ADDRESS, paragraph('stored'));
    await dbRun("CREATE TRIGGER refuse BEFORE INSERT ON chapter_history BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
    expect(await rejection(saveChapterSnapshot(...ADDRESS))).toMatch(/database or disk is full/u);
    await dbRun('DROP TRIGGER refuse');
    await saveChapterText(...ADDRESS, paragraph('changed since'));
    await vi.waitFor(() => expect(hasUnsavedWork()).toBe(false));
    const history = await listChapterHistory(...ADDRESS);
    expect(await Promise.all(history.map((entry) => loadSnapshot(entry.id)))).toEqual([paragraph('stored')]);
  });

  it('shows a series\u2019 metadata as kept while its write fails', async (context) => {
    const path = await workspaceInLockedFolder('scoped');
    if (path === null) return context.skip();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const key = 'export-metadata:series:series-1';
    await saveScopedMetadata(key, { author: 'Ann' });
    expect(await loadScopedMetadata(key)).toEqual({ author: 'Ann' });
    unlock(dirname(path));
    await retryUnsavedWork();
    expect(await workspaceApi.getMetadata(key)).toBe('{"author":"Ann"}');
  });
});
