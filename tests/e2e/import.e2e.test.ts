import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import JSZip from 'jszip';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { type App, keepScreenshot, launchApp } from './support/app';
import {
  answerNextDialog,
  clickIntoText,
  clickSidebarEntry,
  editorText,
  newWorkspaceFromMenu,
  newWorkspaceFromWelcome,
  queryFile,
  scratchFolder,
  storedBlocks,
  typeText,
  until,
  waitForEditorText,
  workspaceMenu,
  workspaceName
} from './support/workspace';
import { documentationBook } from '../ui/export/support/epub-fixture';

// The chapter documents are read by the web view's own parser here, which differs from the
// DOM implementation of the other tests (it accepts an XML declaration in single quotes, as
// e-book managers write it).

const XML_DECLARATION = "<?xml version='1.0' encoding='utf-8'?>";

const chapterDocument = (title: string, body: string) =>
  `${XML_DECLARATION}\n<html xmlns="http://www.w3.org/1999/xhtml"><head><title>${title}</title></head><body>${body}</body></html>`;

/** A book as an e-book manager writes it: single-quoted declarations, a nav document and a non-linear item in the spine. */
async function handMadeEpub(): Promise<Uint8Array> {
  const zip = new JSZip();
  zip.file('mimetype', 'application/epub+zip', { compression: 'STORE' });
  zip.file(
    'META-INF/container.xml',
    `${XML_DECLARATION}<container version='1.0' xmlns='urn:oasis:names:tc:opendocument:xmlns:container'><rootfiles><rootfile full-path='content.opf' media-type='application/oebps-package+xml'/></rootfiles></container>`
  );
  zip.file(
    'content.opf',
    `${XML_DECLARATION}<package xmlns='http://www.idpf.org/2007/opf' version='3.0'><metadata xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:title>Hand Made</dc:title><dc:creator>Some Maker</dc:creator></metadata>` +
      "<manifest><item id='nav' href='nav.xhtml' media-type='application/xhtml+xml' properties='nav'/><item id='one' href='one.xhtml' media-type='application/xhtml+xml'/>" +
      "<item id='notes' href='notes.xhtml' media-type='application/xhtml+xml'/><item id='two' href='two.xhtml' media-type='application/xhtml+xml'/></manifest>" +
      "<spine><itemref idref='nav'/><itemref idref='one'/><itemref idref='notes' linear='no'/><itemref idref='two'/></spine></package>"
  );
  zip.file('nav.xhtml', chapterDocument('Contents', '<nav><ol><li>One</li><li>Two</li></ol></nav>'));
  zip.file(
    'one.xhtml',
    chapterDocument(
      'Opening',
      'Loose text.<section><h4>Small</h4><div><div>Nested <em>div</em></div><p>First line<br/>\n second line</p></div>' +
        '<blockquote><p>Quoted.</p></blockquote><ul><li>Item</li></ul></section>'
    )
  );
  zip.file('notes.xhtml', chapterDocument('Notes', '<p>A note.</p>'));
  zip.file('two.xhtml', chapterDocument('', '<p>The&#160;end.</p>'));
  return zip.generateAsync({ type: 'uint8array', compression: 'DEFLATE' });
}

/** The imported book's chapters (the workspace's second series) as names and paragraphs, "<br>" for a line break. */
function importedBook(path: string): [string, string[]][] {
  const rows = queryFile(
    path,
    `SELECT c.name, c.content FROM chapters c JOIN books b ON c.book_id = b.id JOIN series s ON b.series_id = s.id
     WHERE s.position = 1 ORDER BY c.position`
  );
  return rows.map((row) => {
    const content = JSON.parse(row.content as string) as { root: { children: { children: { type: string; text?: string }[] }[] } };
    const paragraphs = content.root.children.map((p) => p.children.map((leaf) => (leaf.type === 'linebreak' ? '<br>' : leaf.text)).join(''));
    return [row.name as string, paragraphs];
  });
}

describe('importing an EPUB through the window', () => {
  let app: App;
  let folder: string;
  let workspace: string;

  beforeAll(async () => {
    folder = scratchFolder('import');
    workspace = join(folder, 'open.quor');
    app = await launchApp();
    await newWorkspaceFromWelcome(app, workspace);
  });

  afterAll(async () => {
    await app?.deleteSession();
    rmSync(folder, { recursive: true, force: true });
  });

  /** Picks `epub` and `target` in the two dialogs of the workspace menu's "Import EPUB". */
  async function importThroughMenu(epub: string, target: string): Promise<void> {
    await answerNextDialog(app, epub);
    await answerNextDialog(app, target);
    await workspaceMenu(app, 'Import EPUB');
  }

  const importedToast = () => app.$('//*[contains(text(), "EPUB imported")]').isExisting();

  it('keeps the text of a hand-made book, block by block, and skips the navigation document and the non-linear item', async () => {
    const epub = join(folder, 'hand.epub');
    const target = join(folder, 'hand.quor');
    writeFileSync(epub, await handMadeEpub());
    await importThroughMenu(epub, target);
    await until(async () => (await workspaceName(app)) === 'Hand Made', 'the imported workspace', 20_000);
    await until(importedToast, 'the toast "EPUB imported"');
    // The imported chapter opens in the editor with its line break.
    await clickSidebarEntry(app, 'Some Maker');
    await clickSidebarEntry(app, 'Opening');
    await until(async () => (await editorText(app)).includes('First line\nsecond line'), 'the imported chapter in the editor');
    await keepScreenshot(app, 'import-hand-made');
    expect(importedBook(target)).toEqual([
      ['Opening', ['\tLoose text.', '\tSmall', '\tNested div', '\tFirst line<br>second line', '\tQuoted.', '\tItem']],
      ['Chapter 3', ['\tThe\u00a0end.']]
    ]);
    expect(readdirSync(folder).filter((name) => name.startsWith('.'))).toEqual([]);
  });

  it.each(['epub3', 'epub2'])('keeps the text of a book pandoc writes as %s', async (format) => {
    const source = join(folder, `pandoc-${format}.md`);
    const epub = join(folder, `pandoc-${format}.epub`);
    const target = join(folder, `pandoc-${format}.quor`);
    writeFileSync(
      source,
      `---\ntitle: Pandoc ${format}\nauthor: Pan Doc\nlang: en\n---\n\n# First\n\nAlpha *beta*.\\\nSecond line.\n\n> Quoted words.\n\n- one item\n\n#### Small heading\n\n# Second\n\nGamma.\n`
    );
    execFileSync('pandoc', [source, '-t', format, '-o', epub]);
    await importThroughMenu(epub, target);
    await until(async () => (await workspaceName(app)) === `Pandoc ${format}`, 'the imported workspace', 20_000);
    expect(importedBook(target)).toEqual([
      [`Pandoc ${format}`, [`\tPandoc ${format}`, '\tPan Doc']],
      ['First', ['\tFirst', '\tAlpha beta.<br>Second line.', '\tQuoted words.', '\tone item', '\tSmall heading']],
      ['Second', ['\tSecond', '\tGamma.']]
    ]);
  });

  it('leaves navigation bars out of titles and text, and opens an image-only cover page as an empty chapter', async () => {
    const epub = join(folder, 'documentation.epub');
    const target = join(folder, 'documentation.quor');
    writeFileSync(epub, await documentationBook());
    // Every failed chapter load is written to the console; keep those for the check below.
    await app.execute(() => {
      const page = window as unknown as { loadFailures: string[] };
      page.loadFailures = [];
      const original = console.error.bind(console);
      console.error = (...args: unknown[]) => {
        if (String(args[0]).includes('loadState failed')) page.loadFailures.push(args.map(String).join(' '));
        original(...args);
      };
    });
    await importThroughMenu(epub, target);
    await until(async () => (await workspaceName(app)) === 'Packaging Guide', 'the imported workspace', 20_000);
    expect(importedBook(target)).toEqual([
      ['Cover', ['']],
      ['Getting Started', ['\tGetting Started', '\tWelcome to packaging.', '\tCopyright 2024.']],
      ['Building', ['\tBuilding', '\tRun the build.', '\tCopyright 2024.']]
    ]);
    await clickSidebarEntry(app, 'Docs Team');
    await clickSidebarEntry(app, 'Cover');
    await waitForEditorText(app, '');
    await clickSidebarEntry(app, 'Getting Started');
    await waitForEditorText(app, '\tGetting Started\n\tWelcome to packaging.\n\tCopyright 2024.');
    await keepScreenshot(app, 'import-documentation');
    expect(await app.execute(() => (window as unknown as { loadFailures: string[] }).loadFailures)).toEqual([]);
  });

  it('leaves the disk as it was when the archive is damaged or a write fails, and the shown workspace stays open and writable', async () => {
    const opened = join(folder, 'shown.quor');
    await newWorkspaceFromMenu(app, opened);

    const good = await handMadeEpub();
    const damaged = good.slice(0, Math.floor(good.length * 0.8));
    const epub = join(folder, 'damaged.epub');
    const target = join(folder, 'damaged.quor');
    writeFileSync(epub, damaged);
    await importThroughMenu(epub, target);
    // Give the failed import time to finish; the window then still shows the workspace it had.
    await new Promise((resolve) => setTimeout(resolve, 1_000));
    expect(await workspaceName(app)).toBe('shown');
    expect(existsSync(target)).toBe(false);
    expect(readdirSync(folder).filter((name) => name.includes('damaged.quor'))).toEqual([]);

    // A file of a later schema without a chapters table: the database refuses the import's writes.
    const later = join(folder, 'later.quor');
    execFileSync('sqlite3', [later, "CREATE TABLE workspace (id INTEGER PRIMARY KEY, name TEXT); INSERT INTO workspace VALUES (1, 'Later'); PRAGMA user_version = 7;"]);
    const before = readFileSync(later);
    writeFileSync(epub, good);
    await importThroughMenu(epub, later);
    await new Promise((resolve) => setTimeout(resolve, 1_000));
    expect(await workspaceName(app)).toBe('shown');
    expect(readFileSync(later)).toEqual(before);
    expect(readdirSync(folder).filter((name) => name.includes('later.quor'))).toEqual(['later.quor']);

    await clickIntoText(app);
    await typeText(app, 'still here');
    // Read between the window's writes: a read that meets one is tried again.
    const stored = () => {
      try {
        return storedBlocks(opened).join('');
      } catch {
        return '';
      }
    };
    await until(() => stored() === 'still here', 'the edit to reach the shown workspace');
  });
});
