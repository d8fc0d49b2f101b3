import JSZip from 'jszip';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Window } from 'happy-dom';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { workspaceApi } from '../../../ui/data/workspace';
import { exportBookEpub } from '../../../ui/export/epub';
import { importEpub } from '../../../ui/export/import-epub';
import { AUTOMATION_ANSWER_DIALOG } from '../../../ui/host/commands';
import { invoke } from '../../../ui/host/core';
import { startBridge, type Bridge } from '../support/bridge';
import { RICH_CHAPTER } from './support/fixtures';

// Nothing scripted but the user's answers: dialogs, file scope and database are the host's.
const domWindow = new Window();
(globalThis as { DOMParser?: unknown }).DOMParser = domWindow.DOMParser;

let bridge: Bridge;
const folder = mkdtempSync(join(tmpdir(), 'quor-export-flow-'));

beforeAll(async () => {
  bridge = await startBridge({ logDir: join(folder, 'logs') });
});
afterAll(async () => {
  await bridge.stop();
  await domWindow.happyDOM.close();
  rmSync(folder, { recursive: true, force: true });
});

const answerNextDialog = (answer: string | null) => invoke(AUTOMATION_ANSWER_DIALOG, { answer });

describe('export and import through the host', () => {
  it('writes an EPUB to the path chosen in the save dialog and imports it back into a new workspace', async () => {
    await workspaceApi.newWorkspace(join(folder, 'source.quor'), 'Source');
    await workspaceApi.saveChapterContent('series-1', 'book-1', 'chapter-1', RICH_CHAPTER);
    const epubPath = join(folder, 'out.epub');
    await answerNextDialog(epubPath);
    await exportBookEpub('series-1', 'book-1', { author: 'Writer', language: 'en' }, 'Book 1');
    const zip = await JSZip.loadAsync(readFileSync(epubPath));
    expect(Object.keys(zip.files)).toContain('OEBPS/text/chapter-001.xhtml');

    const target = join(folder, 'imported.quor');
    await answerNextDialog(epubPath);
    await answerNextDialog(target);
    const tree = await importEpub();
    expect(tree?.name).toBe('Book 1');
    expect(tree?.series[1]).toEqual({ name: 'Writer', slug: 'writer', books: [{ name: 'Book 1', slug: 'book-1', chapters: [{ name: 'Chapter 1', slug: 'chapter-1' }] }] });
    expect(workspaceApi.currentWorkspacePath()).toBe(target);
  });
});
