import JSZip from 'jszip';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Window } from 'happy-dom';
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { loadChapter } from '../../../ui/data/chapters';
import { dbRun, dbRunBatch, invokeCommand } from '../../../ui/data/commands';
import { addChapter, loadWorkspaceTree } from '../../../ui/data/tree';
import { onBeforeWorkspaceSwitch, workspaceApi } from '../../../ui/data/workspace';
import { exportBookDocx } from '../../../ui/export/docx';
import { buildEpub, exportBookEpub } from '../../../ui/export/epub';
import { importEpub } from '../../../ui/export/import-epub';
import { AUTOMATION_ANSWER_DIALOG, DB_OPEN, DIALOG_SAVE } from '../../../ui/host/commands';
import { invoke } from '../../../ui/host/core';
import * as dialog from '../../../ui/host/dialog';
import * as fs from '../../../ui/host/fs';
import { pickAndReadFile } from '../../../ui/export/save';
import { FileFailure } from '../../../ui/data/failure-texts';
import { exportWorkspaceZip } from '../../../ui/export/zip';
import { startBridge, type Bridge } from '../support/bridge';
import { content, paragraph, RICH_CHAPTER, text } from './support/fixtures';

const { saveChapterContent } = workspaceApi;

// The dialogs and whole-file commands are scripted here; the database and the staging of
// an imported workspace file are the real host's.
vi.mock('../../../ui/host/dialog', () => ({ open: vi.fn(), save: vi.fn() }));
vi.mock('../../../ui/host/fs', async (real) => ({ ...(await real<typeof fs>()), readFile: vi.fn(), writeFile: vi.fn() }));
const mocked = {
  showSaveDialog: vi.mocked(dialog.save),
  showOpenDialog: vi.mocked(dialog.open),
  readWholeFile: vi.mocked(fs.readFile),
  writeWholeFile: vi.mocked(fs.writeFile)
};

const domWindow = new Window();
(globalThis as { DOMParser?: unknown }).DOMParser = domWindow.DOMParser;

let bridge: Bridge;
let folder: string;
let workspace: string;

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), 'quor-export-edges-'));
  bridge = await startBridge({ logDir: join(folder, 'logs') });
});
afterAll(async () => {
  await bridge.stop();
  await domWindow.happyDOM.close();
  rmSync(folder, { recursive: true, force: true });
});

let counter = 0;
beforeEach(async () => {
  vi.resetAllMocks();
  counter += 1;
  workspace = join(folder, `open-${counter}.quor`);
  await workspaceApi.newWorkspace(workspace, 'My  Open Workspace');
  await addChapter('series-1', 'book-1', 'Second');
  await saveChapterContent('series-1', 'book-1', 'chapter-1', RICH_CHAPTER);
  await saveChapterContent('series-1', 'book-1', 'second', content(paragraph([text('Two')])));
});

/** The bytes handed to the whole-file write, after the save dialog answered `path`. */
function saveAnswers(path: string | null) {
  mocked.showSaveDialog.mockResolvedValue(path);
  mocked.writeWholeFile.mockResolvedValue(undefined);
}
const written = () => JSZip.loadAsync(mocked.writeWholeFile.mock.calls[0][1]);

describe('exports through the save dialog', () => {
  it('writes the book read from the workspace as EPUB under the chosen path', async () => {
    saveAnswers('/chosen/book.epub');
    await exportBookEpub('series-1', 'book-1', { author: 'Me', language: 'en' }, 'Book  One');
    expect(mocked.showSaveDialog).toHaveBeenCalledWith({ defaultPath: 'book-one.epub' });
    expect(mocked.writeWholeFile.mock.calls[0][0]).toBe('/chosen/book.epub');
    const zip = await written();
    expect(await zip.file('OEBPS/toc.xhtml')!.async('string')).toContain('<li><a href="text/chapter-002.xhtml">Second</a></li>');
    expect(await zip.file('OEBPS/text/chapter-001.xhtml')!.async('string')).toContain('<strong><em>both</em></strong>');
  });

  it('writes the book as DOCX with the author', async () => {
    saveAnswers('/chosen/book.docx');
    await exportBookDocx('series-1', 'book-1', { author: 'Ann Author' }, 'Book One');
    expect(mocked.showSaveDialog).toHaveBeenCalledWith({ defaultPath: 'book-one.docx' });
    const document = await (await written()).file('word/document.xml')!.async('string');
    expect(document).toContain('Ann Author');
    expect(document).toContain('>Two<');
  });

  it('writes the whole workspace as ZIP, named after it', async () => {
    saveAnswers('/chosen/all.zip');
    await exportWorkspaceZip();
    expect(mocked.showSaveDialog).toHaveBeenCalledWith({ defaultPath: 'my-open-workspace.zip' });
    const zip = await written();
    expect(Object.keys(zip.files)).toEqual(['series-1/', 'series-1/book-1/', 'series-1/book-1/chapter-1.txt', 'series-1/book-1/second.txt', 'manifest.json']);
    expect(await zip.file('series-1/book-1/second.txt')!.async('string')).toBe('Two');
  });

  it.each([['epub', () => exportBookEpub('series-1', 'book-1', {}, 'B')], ['zip', exportWorkspaceZip]])('writes nothing when the %s save dialog is cancelled', async (_, run) => {
    saveAnswers(null);
    await run();
    expect(mocked.writeWholeFile).not.toHaveBeenCalled();
  });

  it('rejects with the write failure, named after the file', async () => {
    mocked.showSaveDialog.mockResolvedValue('/chosen/x.epub');
    mocked.writeWholeFile.mockRejectedValue('failed to write file at path: /chosen/x.epub with error: No space left on device');
    const failure = await exportBookEpub('series-1', 'book-1', {}, 'B').catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(FileFailure);
    expect((failure as FileFailure).message).toBe('\u201cx.epub\u201d could not be written: no space left on the disk (No space left on device).');
    expect((failure as FileFailure).cause).toBe('failed to write file at path: /chosen/x.epub with error: No space left on device');
  });
});

describe('pickAndReadFile', () => {
  it.each([
    ['.epub', ['epub']],
    [' .a, b ,, .c.d ,', ['a', 'b', 'c.d']]
  ])('offers %j as the extensions %j', async (accept, extensions) => {
    mocked.showOpenDialog.mockResolvedValue('/picked');
    mocked.readWholeFile.mockResolvedValue(new Uint8Array([1, 2]));
    expect(await pickAndReadFile(accept)).toEqual(new Uint8Array([1, 2]));
    expect(mocked.showOpenDialog).toHaveBeenCalledWith({ filters: [{ name: 'Files', extensions }] });
    expect(mocked.readWholeFile).toHaveBeenCalledWith('/picked');
  });

  it('answers null without reading when cancelled', async () => {
    mocked.showOpenDialog.mockResolvedValue(null);
    expect(await pickAndReadFile('.epub')).toBeNull();
    expect(mocked.readWholeFile).not.toHaveBeenCalled();
  });
});

describe('importEpub', () => {
  const pick = async (bytes: Uint8Array | null, target: string | null) => {
    mocked.showOpenDialog.mockResolvedValue(bytes === null ? null : '/picked.epub');
    if (bytes) mocked.readWholeFile.mockResolvedValue(bytes);
    mocked.showSaveDialog.mockResolvedValue(target);
    // The host learns the chosen target as it would from its own save dialog.
    if (target !== null) {
      await invoke(AUTOMATION_ANSWER_DIALOG, { answer: target });
      await invoke(DIALOG_SAVE, { options: {} });
    }
  };
  const namesIn = (prefix: string) => readdirSync(folder).filter((name) => name.includes(prefix));
  const goodEpub = async () =>
    new Uint8Array(await (await buildEpub({ title: 'Imported Book', metadata: { author: 'Au' }, chapters: [{ name: 'C', slug: 'c', content: null }] })).arrayBuffer());

  it('answers null after a cancelled open dialog without asking for a target', async () => {
    await pick(null, null);
    expect(await importEpub()).toBeNull();
    expect(mocked.showSaveDialog).not.toHaveBeenCalled();
  });

  it('answers null after a cancelled save dialog and leaves the open workspace alone', async () => {
    await pick(await goodEpub(), null);
    expect(await importEpub()).toBeNull();
    expect(mocked.showSaveDialog).toHaveBeenCalledWith({ defaultPath: 'Imported.quor', filters: [{ name: 'Quor Workspace', extensions: ['quor'] }] });
    expect((await loadWorkspaceTree()).name).toBe('My  Open Workspace');
  });

  it('makes the filled target the open workspace and answers its tree', async () => {
    const target = join(folder, `imported-${counter}.quor`);
    await pick(await goodEpub(), target);
    const tree = await importEpub();
    expect(tree?.name).toBe('Imported Book');
    expect(tree?.series.map((s) => s.name)).toEqual(['Series 1', 'Au']);
    expect(workspaceApi.currentWorkspacePath()).toBe(target);
    expect(namesIn(`imported-${counter}`)).toEqual([`imported-${counter}.quor`]);
  });

  it('lets the saves held back for the shown workspace reach it before the target is opened', async () => {
    const target = join(folder, `flushed-${counter}.quor`);
    await pick(await goodEpub(), target);
    const off = onBeforeWorkspaceSwitch(() => void saveChapterContent('series-1', 'book-1', 'second', content(paragraph([text('held')]))));
    try {
      await importEpub();
    } finally {
      off();
    }
    await workspaceApi.openWorkspace(workspace);
    expect((await loadChapter('series-1', 'book-1', 'second')).content).toEqual(content(paragraph([text('held')])));
  });

  it('leaves an existing target as it was and gives the connection back to the shown workspace when a write fails', async () => {
    // A file of a later schema whose chapters table is missing: the import gets as far as the
    // series it adds before the database refuses.
    const target = join(folder, `later-${counter}.quor`);
    await invokeCommand(DB_OPEN, { path: target });
    await dbRunBatch([
      'CREATE TABLE workspace (id INTEGER PRIMARY KEY, name TEXT)',
      "INSERT INTO workspace VALUES (1, 'Later')",
      'CREATE TABLE metadata (key TEXT PRIMARY KEY, value TEXT)',
      'CREATE TABLE series (id INTEGER PRIMARY KEY, name TEXT, slug TEXT UNIQUE, position INTEGER)',
      'CREATE TABLE books (id INTEGER PRIMARY KEY, series_id INTEGER, name TEXT, slug TEXT, position INTEGER)'
    ]);
    await dbRun('PRAGMA user_version = 7');
    await workspaceApi.openWorkspace(workspace);
    const before = readFileSync(target);
    await pick(await goodEpub(), target);

    const failure = await importEpub().catch((error: unknown) => error);
    expect((failure as FileFailure).message).toMatch(/^\u201c[^\u201d]+\.epub\u201d could not be imported: no such table: chapters/u);
    expect(readFileSync(target)).toEqual(before);
    expect(namesIn(`later-${counter}`)).toEqual([`later-${counter}.quor`]);
    expect(workspaceApi.currentWorkspacePath()).toBe(workspace);
    // The next write of the window lands in the file it shows.
    await saveChapterContent('series-1', 'book-1', 'second', content(paragraph([text('after')])));
    expect((await loadChapter('series-1', 'book-1', 'second')).content).toEqual(content(paragraph([text('after')])));
    expect((await loadWorkspaceTree()).name).toBe('My  Open Workspace');
  });

  it('leaves the open workspace and the target untouched when the EPUB cannot be read', async () => {
    const target = join(folder, `never-${counter}.quor`);
    await pick(new TextEncoder().encode('not a zip'), target);
    await expect(importEpub()).rejects.toThrow();
    expect(existsSync(target)).toBe(false);
    expect((await loadWorkspaceTree()).name).toBe('My  Open Workspace');
  });
});
