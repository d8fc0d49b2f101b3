import { dirname } from 'node:path';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { dbRun, invokeCommand } from '../../../ui/data/commands';
import { loadWorkspaceTree } from '../../../ui/data/tree';
import { saveSettings, scheduleSettingsSave, settingsStore } from '../../../ui/data/settings.svelte';
import { runExclusive } from '../../../ui/data/serial';
import { forgetUnsavedWork, hasUnsavedWork, retryUnsavedWork, unsavedChapterContent } from '../../../ui/data/unsaved-work.svelte';
import { workspaceApi } from '../../../ui/data/workspace';
import { AUTOMATION_ANSWER_DIALOG } from '../../../ui/host/commands';
import type { ChapterEditorApi } from '../../../ui/editor/session';
import { WorkspacePageState } from '../../../ui/window/workspace-state.svelte';
import { newWorkspacePath, unlock, useHost, workspaceInLockedFolder } from '../data/support';
import { content, paragraph, text } from '../export/support/fixtures';

const log = useHost();

const paragraphOf = (words: string) => content(paragraph([text(words)]));

function answerNextDialog(answer: string | null): Promise<unknown> {
  return invokeCommand(AUTOMATION_ANSWER_DIALOG, { answer });
}

/** A page with a new workspace open, made through its own New handler. */
async function openPage(label = 'page'): Promise<WorkspacePageState> {
  const page = new WorkspacePageState();
  page.mount();
  await answerNextDialog(newWorkspacePath(label));
  expect(await page.file.handleNewWorkspace()).toBe(true);
  return page;
}

/** Presses a key on the page's window; answers whether the page took it (prevented its default). */
function pressOn(page: WorkspacePageState): (init: KeyboardEventInit) => number {
  return (init) => {
    const event = { key: '', metaKey: false, ctrlKey: false, shiftKey: false, preventDefault: vi.fn(), ...init };
    page.handleKeydown(event as unknown as KeyboardEvent);
    return event.preventDefault.mock.calls.length;
  };
}

function selection(page: WorkspacePageState): string[] {
  return [page.selectedSeriesSlug, page.selectedBookSlug, page.selectedChapterSlug];
}

describe('the workspace page', () => {
  it('opens a new workspace named after its file and selects its first chapter', async () => {
    const page = new WorkspacePageState();
    page.mount();
    expect(page.welcomeOpen).toBe(true);
    const path = newWorkspacePath('Saga');
    await answerNextDialog(path.replace(/\.quor$/u, '.QUOR'));
    await page.file.handleWelcomeNew();
    expect(page.welcomeOpen).toBe(false);
    expect(page.workspaceOpen).toBe(true);
    expect(page.tree.name).toMatch(/^Saga-\d+$/u);
    expect(selection(page)).toEqual(['series-1', 'book-1', 'chapter-1']);
    expect(page.breadcrumb).toBe('Series 1 \u203a Book 1 \u203a Chapter 1');
  });

  it('brings the welcome dialog back when its file dialog is cancelled or the file cannot be opened', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const page = new WorkspacePageState();
    page.mount();
    await answerNextDialog(null);
    await page.file.handleWelcomeOpen();
    expect(page.welcomeOpen).toBe(true);
    await answerNextDialog(`${newWorkspacePath('missing')}/inside/x.quor`);
    await page.file.handleWelcomeOpen();
    expect(page.welcomeOpen).toBe(true);
    expect(page.workspaceOpen).toBe(false);
    expect(errors).toHaveBeenCalledWith('[workspace] open failed:', expect.stringContaining('unable to open database file'));
    errors.mockRestore();
  });

  it('names a new item after the length of its list and selects it', async () => {
    const page = await openPage();
    await page.handleAddSeries();
    expect(page.seriesList.map((s) => s.name)).toEqual(['Series 1', 'Series 2']);
    expect(selection(page)).toEqual(['series-2', 'book-1', 'chapter-1']);
    await page.handleAddBook();
    await page.handleAddChapter();
    expect(selection(page)).toEqual(['series-2', 'book-2', 'chapter-2']);
    expect(page.chapterList.map((c) => c.name)).toEqual(['Chapter 1', 'Chapter 2']);
    await page.handleAddSeries();
    expect(page.tree.series.at(-1)?.name).toBe('Series 3');
  });

  it.each([
    ['the selected middle chapter', 1, 1, 'chapter-3', ['Chapter 1', 'Chapter 3']],
    ['the selected last chapter', 2, 2, 'chapter-2', ['Chapter 1', 'Chapter 2']],
    ['a chapter that is not selected', 0, 2, 'chapter-3', ['Chapter 2', 'Chapter 3']]
  ])('after deleting %s selects the one that took its place, else the one before', async (_, deleted, selected, next, left) => {
    const page = await openPage();
    await page.handleAddChapter();
    await page.handleAddChapter();
    const target = page.chapterList[deleted];
    page.selectChapter(page.chapterList[selected].slug);
    page.deleteTarget = { type: 'chapter', slug: target.slug, seriesSlug: 'series-1', bookSlug: 'book-1', name: target.name };
    await page.handleDeleteConfirm();
    expect(page.deleteTarget).toBeNull();
    expect(page.chapterList.map((c) => c.name)).toEqual(left);
    expect(page.selectedChapterSlug).toBe(next);
  });

  it('leaves the selection empty when the only chapter, book or series goes', async () => {
    const page = await openPage();
    page.deleteTarget = { type: 'chapter', slug: 'chapter-1', seriesSlug: 'series-1', bookSlug: 'book-1', name: 'Chapter 1' };
    await page.handleDeleteConfirm();
    expect(selection(page)).toEqual(['series-1', 'book-1', '']);
    expect(page.breadcrumb).toBe('Series 1 \u203a Book 1 \u203a ');
    expect(page.chapterKey).toBe('series-1/book-1/');
    expect(page.missingChapter?.text).toBe('This book has no chapters yet.');
    page.deleteTarget = { type: 'book', slug: 'book-1', seriesSlug: 'series-1', name: 'Book 1' };
    await page.handleDeleteConfirm();
    expect(selection(page)).toEqual(['series-1', '', '']);
    expect(page.missingChapter?.text).toBe('This series has no books yet.');
    page.deleteTarget = { type: 'series', slug: 'series-1', name: 'Series 1' };
    await page.handleDeleteConfirm();
    expect(selection(page)).toEqual(['', '', '']);
    expect(page.tree.series).toEqual([]);
    expect(page.missingChapter?.text).toBe('This workspace has no series yet.');
  });

  it.each([
    ['chapter', { type: 'chapter', slug: 'chapter-1', seriesSlug: 'series-1', bookSlug: 'book-1', name: 'Chapter 1' }],
    ['book', { type: 'book', slug: 'book-1', seriesSlug: 'series-1', name: 'Book 1' }],
    ['series', { type: 'series', slug: 'series-1', name: 'Series 1' }]
  ] as const)('fills a missing %s with the hint\'s add action and selects a chapter in it', async (level, target) => {
    const page = await openPage();
    page.deleteTarget = { ...target };
    await page.handleDeleteConfirm();
    expect(page.missingChapter?.level).toBe(level);
    await page.addMissing();
    expect(page.missingChapter).toBeNull();
    expect(page.chapterName).toBe('Chapter 1');
  });

  it('selects nothing in an opened workspace that has no series', async () => {
    const empty = newWorkspacePath('no-series');
    await workspaceApi.newWorkspace(empty, 'Empty');
    await workspaceApi.deleteSeries('series-1');
    const page = await openPage();
    await answerNextDialog(empty);
    expect(await page.file.handleOpenWorkspace()).toBe(true);
    expect(selection(page)).toEqual(['', '', '']);
    expect(page.missingChapter?.level).toBe('series');
  });

  it('keeps the whole selection when a series that is not selected is deleted', async () => {
    const page = await openPage();
    await page.handleAddSeries();
    page.deleteTarget = { type: 'series', slug: 'series-1', name: 'Series 1' };
    await page.handleDeleteConfirm();
    expect(selection(page)).toEqual(['series-2', 'book-1', 'chapter-1']);
  });

  it('makes no call for a rename to the same name and stores any other name exactly', async () => {
    const page = await openPage();
    page.renameTarget = { type: 'chapter', slug: 'chapter-1', seriesSlug: 'series-1', bookSlug: 'book-1', currentName: 'Chapter 1' };
    log.clear();
    await page.handleRenameConfirm('Chapter 1');
    expect(log.sent).toEqual([]);
    expect(page.renameTarget).toBeNull();
    const name = '<b>"Ünïcødé"</b> \u05e9\u05dc\u05d5\u05dd \ud83d\ude80'.padEnd(10_000, 'x');
    page.renameTarget = { type: 'book', slug: 'book-1', seriesSlug: 'series-1', currentName: 'Book 1' };
    await page.handleRenameConfirm(name);
    expect(page.bookName).toBe(name);
    expect((await loadWorkspaceTree()).series[0].books[0].name).toBe(name);
    expect(selection(page)).toEqual(['series-1', 'book-1', 'chapter-1']);
  });

  it('shows the stored tree after quick adds and an add racing a delete, whatever order the answers take', async () => {
    const page = await openPage();
    await Promise.all([page.handleAddChapter(), page.handleAddChapter(), page.handleAddSeries()]);
    expect(page.tree).toEqual(await loadWorkspaceTree());
    page.deleteTarget = { type: 'chapter', slug: 'chapter-1', seriesSlug: 'series-1', bookSlug: 'book-1', name: 'Chapter 1' };
    page.selectSeries('series-1');
    await Promise.all([page.handleDeleteConfirm(), page.handleAddChapter(), page.handleMoveSeries('series-2', -1)]);
    expect(page.tree).toEqual(await loadWorkspaceTree());
  });

  it('keeps tree and selection when a handler fails, logs its line and shows its text', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const page = await openPage();
    page.selectedSeriesSlug = 'gone';
    const before = JSON.stringify(page.tree);
    await page.handleAddBook();
    expect(errors).toHaveBeenCalledWith('[workspace] addBook failed:', new Error("series 'gone' not found"));
    expect(JSON.stringify(page.tree)).toBe(before);
    expect(page.selectedSeriesSlug).toBe('gone');
    errors.mockRestore();
  });

  it('passes "Unknown" and "en" for an export whose metadata has no author and language', async () => {
    const page = await openPage();
    const path = newWorkspacePath('book').replace(/\.quor$/u, '.epub');
    await answerNextDialog(path);
    await page.handleExportBook('epub', 'series-1', 'book-1');
    const { readFileSync } = await import('node:fs');
    const JSZip = (await import('jszip')).default;
    const opf = await (await JSZip.loadAsync(readFileSync(path))).file('OEBPS/content.opf')?.async('string');
    expect(opf).toContain('<dc:creator>Unknown</dc:creator>');
    expect(opf).toContain('<dc:language>en</dc:language>');
  });

  it('answers the page shortcuts to Ctrl as well as Meta, and with Caps Lock on', () => {
    const page = new WorkspacePageState();
    const press = pressOn(page);
    expect(press({ key: 'k', ctrlKey: true })).toBe(1);
    expect(page.actionBarOpen).toBe(true);
    expect(press({ key: 'K', metaKey: true })).toBe(1);
    expect(page.actionBarOpen).toBe(false);
    expect(press({ key: ',', ctrlKey: true })).toBe(1);
    expect(page.settingsOpen).toBe(true);
    expect(press({ key: 'k' })).toBe(0);
    expect(press({ key: 'x', ctrlKey: true })).toBe(0);
    expect(page.actionBarOpen).toBe(false);
  });

  it('opens no surface by a shortcut over another modal one, which keeps the keys', () => {
    const page = new WorkspacePageState();
    const press = pressOn(page);
    page.renameTarget = { type: 'workspace', currentName: 'Mine' };
    expect(press({ key: 'k', ctrlKey: true })).toBe(1);
    expect(press({ key: ',', ctrlKey: true })).toBe(1);
    expect([page.actionBarOpen, page.settingsOpen]).toEqual([false, false]);
    page.renameTarget = null;
    press({ key: 'k', ctrlKey: true });
    expect(press({ key: ',', ctrlKey: true })).toBe(1);
    expect([page.actionBarOpen, page.settingsOpen]).toEqual([true, false]);
    // Its own surface a shortcut still closes.
    press({ key: 'k', ctrlKey: true });
    expect(page.actionBarOpen).toBe(false);
  });

  it('opens a second workspace and reads the same addresses from it, not from the first', async () => {
    const page = await openPage('first');
    await workspaceApi.saveChapterContent('series-1', 'book-1', 'chapter-1', {
      root: { type: 'root', version: 1, direction: null, format: '', indent: 0, children: [] }
    });
    const second = newWorkspacePath('second');
    await answerNextDialog(second);
    expect(await page.file.handleNewWorkspace()).toBe(true);
    expect(page.workspacePath).toBe(second);
    expect((await workspaceApi.loadChapter('series-1', 'book-1', 'chapter-1')).content).toBeNull();
  });
});

describe('work that could not be saved', () => {
  /** A page showing a workspace whose folder takes no write, with the settings kept unsaved. */
  async function pageWithUnsavedSettings(): Promise<[WorkspacePageState, string] | null> {
    const page = new WorkspacePageState();
    page.mount();
    const path = await workspaceInLockedFolder('unsaved');
    if (path === null) return null;
    await page.file.applyOpenedWorkspace(await loadWorkspaceTree(), path);
    vi.spyOn(console, 'error').mockImplementation(() => {});
    settingsStore.editorFontSize = 30;
    await saveSettings();
    expect(page.unsavedText).toMatch(/^One change not saved yet: the settings\. The last try failed: the folder or file is read-only/u);
    return [page, path];
  }

  afterEach(() => {
    forgetUnsavedWork();
    vi.restoreAllMocks();
  });

  it('asks before New replaces the workspace, and replaces it only when the user goes on', async (context) => {
    const opened = await pageWithUnsavedSettings();
    if (opened === null) return context.skip();
    const [page, path] = opened;
    const staying = page.file.handleNewWorkspace();
    await vi.waitFor(() => expect(page.file.question?.leaveLabel).toBe('Continue Anyway'));
    expect(page.file.question?.description).toBe(
      'One change could not be saved in \u201clocked.quor\u201d: the folder or file is read-only (unable to open database file). If you go on, it is lost. Use Save As to keep it in another file.'
    );
    page.file.answerQuestion('stay');
    expect(await staying).toBe(false);
    expect(page.workspacePath).toBe(path);
    expect(hasUnsavedWork()).toBe(true);

    const next = newWorkspacePath('next');
    const going = page.file.handleNewWorkspace();
    await vi.waitFor(() => expect(page.file.question).not.toBeNull());
    await answerNextDialog(next);
    page.file.answerQuestion('leave');
    expect(await going).toBe(true);
    expect(page.workspacePath).toBe(next);
    expect(hasUnsavedWork()).toBe(false);
  });

  it('asks also when the change waiting for its delayed save is the one that fails', async (context) => {
    const page = new WorkspacePageState();
    page.mount();
    const path = await workspaceInLockedFolder('waiting');
    if (path === null) return context.skip();
    await page.file.applyOpenedWorkspace(await loadWorkspaceTree(), path);
    vi.spyOn(console, 'error').mockImplementation(() => {});
    settingsStore.editorFontSize = 25;
    scheduleSettingsSave();
    // Nothing has failed yet: the change still waits for its delay.
    expect(hasUnsavedWork()).toBe(false);
    const opening = page.file.handleOpenWorkspace();
    await vi.waitFor(() => expect(page.file.question?.leaveLabel).toBe('Continue Anyway'));
    page.file.answerQuestion('stay');
    expect(await opening).toBe(false);
    expect(hasUnsavedWork()).toBe(true);
  });

  it('asks before the window closes only while something still cannot be saved', async (context) => {
    const opened = await pageWithUnsavedSettings();
    if (opened === null) return context.skip();
    const [page, path] = opened;
    expect(await page.file.flushBeforeClose()).toBe(true);
    const closing = page.file.confirmClose();
    expect(page.file.question?.leaveLabel).toBe('Close Anyway');
    page.file.answerQuestion('stay');
    expect(await closing).toBe(false);

    // The folder takes writes again: once what waited is stored, a close asks nothing.
    unlock(dirname(path));
    await retryUnsavedWork();
    expect(await page.file.flushBeforeClose()).toBe(false);
    expect(await workspaceApi.getMetadata('settings')).toContain('"editorFontSize":30');
  });

  it('asks at once on close while work is kept, without writing first', async (context) => {
    const opened = await pageWithUnsavedSettings();
    if (opened === null) return context.skip();
    const [page, path] = opened;
    // The file would take the write now; a close does not wait for one.
    unlock(dirname(path));
    log.clear();
    expect(await page.file.flushBeforeClose()).toBe(true);
    expect(log.sent).toEqual([]);
    expect(hasUnsavedWork()).toBe(true);
  });

  it('asks while the writes of a close still run, and closes by itself once they are stored', async () => {
    const page = await openPage('slow');
    // Another operation holds the queue: the close's writes wait behind it, as behind a lock.
    let open!: () => void;
    const held = runExclusive(() => new Promise<void>((resolve) => (open = resolve)));
    settingsStore.editorFontSize = 27;
    scheduleSettingsSave();
    const flushed = page.file.flushBeforeClose();
    const closing = page.file.confirmClose();
    expect(page.file.question?.leaveLabel).toBe('Close Anyway');
    expect(page.file.question?.description).toBe(
      `Your latest changes are still being written to \u201c${page.workspacePath.slice(page.workspacePath.lastIndexOf('/') + 1)}\u201d, which takes longer than it should. If you close the window now, they may be lost.`
    );
    open();
    await held;
    expect(await flushed).toBe(false);
    expect(await closing).toBe(true);
    expect(page.file.question).toBeNull();
    expect(await workspaceApi.getMetadata('settings')).toContain('"editorFontSize":27');
  });

  it('closes by itself once what waited is stored, with the text the editor holds written first', async (context) => {
    const opened = await pageWithUnsavedSettings();
    if (opened === null) return context.skip();
    const [page, path] = opened;
    const closing = page.file.confirmClose();
    expect(page.file.question?.leaveLabel).toBe('Close Anyway');
    // Typed after the failure and not written yet: the editor holds it.
    page.editorApi = {
      saveCurrentState: () => workspaceApi.saveChapterContent('series-1', 'book-1', 'chapter-1', paragraphOf('typed last'))
    } as ChapterEditorApi;
    unlock(dirname(path));
    await retryUnsavedWork();
    expect(await closing).toBe(true);
    expect((await workspaceApi.loadChapter('series-1', 'book-1', 'chapter-1')).content).toEqual(paragraphOf('typed last'));
  });

  it('goes on with New once a Save As chosen in its question stored what waited', async (context) => {
    const opened = await pageWithUnsavedSettings();
    if (opened === null) return context.skip();
    const [page] = opened;
    const copy = newWorkspacePath('rescued');
    const next = newWorkspacePath('after-rescue');
    const going = page.file.handleNewWorkspace();
    await vi.waitFor(() => expect(page.file.question?.leaveLabel).toBe('Continue Anyway'));
    await answerNextDialog(copy);
    await answerNextDialog(next);
    page.file.answerQuestion('saveAs');
    expect(await going).toBe(true);
    expect(page.workspacePath).toBe(next);
    await workspaceApi.openWorkspace(copy);
    expect(await workspaceApi.getMetadata('settings')).toContain('"editorFontSize":30');
  });

  it('asks again when the Save As chosen in its question is cancelled', async (context) => {
    const opened = await pageWithUnsavedSettings();
    if (opened === null) return context.skip();
    const [page, path] = opened;
    const closing = page.file.confirmClose();
    await answerNextDialog(null);
    page.file.answerQuestion('saveAs');
    await vi.waitFor(() => expect(page.file.question?.leaveLabel).toBe('Close Anyway'));
    page.file.answerQuestion('stay');
    expect(await closing).toBe(false);
    expect(page.workspacePath).toBe(path);
  });

  it('lets no text kept for a deleted chapter reach the chapter that takes its slug', async () => {
    const page = await openPage('deleted');
    await page.handleAddChapter();
    // Writes of the second chapter's text fail, as on a full disk; everything else is stored.
    await dbRun(
      "CREATE TRIGGER refuse BEFORE UPDATE OF content ON chapters WHEN NEW.slug = 'chapter-2' BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END"
    );
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await workspaceApi.saveChapterContent('series-1', 'book-1', 'chapter-2', paragraphOf('kept words')).catch(() => undefined);
    expect(unsavedChapterContent('series-1', 'book-1', 'chapter-2')).toBeDefined();
    page.deleteTarget = { type: 'chapter', slug: 'chapter-2', seriesSlug: 'series-1', bookSlug: 'book-1', name: 'Chapter 2' };
    await page.handleDeleteConfirm();
    expect(hasUnsavedWork()).toBe(false);
    await dbRun('DROP TRIGGER refuse');
    await page.handleAddChapter();
    expect(page.selectedChapterSlug).toBe('chapter-2');
    expect(unsavedChapterContent('series-1', 'book-1', 'chapter-2')).toBeUndefined();
    await retryUnsavedWork();
    expect((await workspaceApi.loadChapter('series-1', 'book-1', 'chapter-2')).content).toBeNull();
  });
});

