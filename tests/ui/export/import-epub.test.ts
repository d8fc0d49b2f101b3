import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Window } from 'happy-dom';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { getMetadata, loadBookChapters } from '../../../ui/data/chapters';
import { addSeries, createWorkspace, loadWorkspaceTree } from '../../../ui/data/tree';
import { buildEpub } from '../../../ui/export/epub';
import { importEpubInto, MAX_EPUB_ENTRY_BYTES } from '../../../ui/export/import-epub';
import { editorStateToPlainText } from '../../../ui/export/zip';
import { startBridge, type Bridge } from '../support/bridge';
import { containerXml, opfXml, xhtml, zipBytes } from './support/epub-fixture';
import { content, paragraph, RICH_CHAPTER, text } from './support/fixtures';
import { have, run, tools } from './support/tools';

let bridge: Bridge;
let folder: string;
let target: string;

// The real host runs in this node process through the bridge; the chapter
// documents are read with a DOM implementation's parser, as in the web view.
const domWindow = new Window();
(globalThis as { DOMParser?: unknown }).DOMParser = domWindow.DOMParser;

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), 'quor-import-'));
  bridge = await startBridge({ logDir: join(folder, 'logs') });
});
afterAll(async () => {
  await bridge.stop();
  await domWindow.happyDOM.close();
  rmSync(folder, { recursive: true, force: true });
});

let counter = 0;
beforeEach(() => {
  counter += 1;
  target = join(folder, `target-${counter}.quor`);
});

/** The imported book's chapters as name and plain text, one paragraph per line. */
async function importedChapters(seriesIndex = 1) {
  const tree = await loadWorkspaceTree();
  const series = tree.series[seriesIndex];
  const chapters = await loadBookChapters(series.slug, series.books[0].slug);
  return chapters.map((c) => [c.name, editorStateToPlainText(c.content)]);
}

const epub = (opf: string, files: Record<string, string | Uint8Array>, opfPath = 'OPS/package.opf') =>
  zipBytes({ mimetype: 'application/epub+zip', 'META-INF/container.xml': containerXml(opfPath), [opfPath]: opf, ...files });

describe('importEpubInto a new file', () => {
  it('imports our own EPUB export back with every chapter, its metadata and a series named after the author', async () => {
    const book = {
      title: 'Round Trip',
      metadata: { author: 'A. Writer', language: 'en', publisher: 'House', rights: 'All' },
      chapters: [
        { name: 'One', slug: 'one', content: RICH_CHAPTER },
        { name: 'Same', slug: 'same', content: content(paragraph([text('x')])) },
        { name: 'Same', slug: 'same-2', content: null }
      ],
      identifier: 'urn:uuid:11111111-2222-4333-8444-555555555555'
    };
    await importEpubInto(new Uint8Array(await (await buildEpub(book)).arrayBuffer()), target);
    const tree = await loadWorkspaceTree();
    expect(tree.name).toBe('Round Trip');
    expect(tree.series.map((s) => [s.name, s.slug, s.books.map((b) => [b.name, b.chapters.map((c) => c.slug)])])).toEqual([
      ['Series 1', 'series-1', [['Book 1', ['chapter-1']]]],
      ['A. Writer', 'a-writer', [['Round Trip', ['one', 'same', 'same-2']]]]
    ]);
    // The h1 names the chapter and is its first paragraph; bold, italics and the line break are gone.
    expect(await importedChapters()).toEqual([
      ['One', '\tOne\n\tMorning\n\tIt was bold and slanted and both.\n\tFirst linesecond line\n\t* * *\n\tAfter the break.'],
      ['Same', '\tSame\n\tx'],
      ['Same', '\tSame']
    ]);
    const stored = await Promise.all(['title', 'creator', 'language', 'publisher', 'identifier', 'rights', 'date', 'export-metadata'].map(getMetadata));
    expect(stored).toEqual(['Round Trip', 'A. Writer', 'en', 'House', book.identifier, 'All', null, null]);
  });

  it.runIf(have('pandoc'))('imports an EPUB written by pandoc, naming chapters from their headings', async () => {
    const source = join(folder, 'pandoc.md');
    const out = join(folder, 'pandoc.epub');
    writeFileSync(source, '---\ntitle: Made Elsewhere\nauthor: Pan Doc\nlang: en\n---\n\n# First\n\nAlpha *beta*.\n\n# Second\n\nGamma.\n');
    const made = run(tools.pandoc![0], [source, '-o', out]);
    expect(made.stderr).toBe('');
    await importEpubInto(new Uint8Array(readFileSync(out)), target);
    const tree = await loadWorkspaceTree();
    expect(tree.name).toBe('Made Elsewhere');
    expect(tree.series[1].name).toBe('Pan Doc');
    const chapters = await importedChapters();
    // Its chapters keep their text inside a section of the body, which gives no paragraphs.
    expect(chapters.filter(([name]) => name === 'First' || name === 'Second')).toEqual([
      ['First', ''],
      ['Second', '']
    ]);
  });

  it('resolves hrefs from the archive root, skips what is not a readable HTML document and numbers untitled chapters by spine place', async () => {
    const opf = opfXml(
      '<dc:title>Rooted</dc:title>',
      [
        { id: 'cover', href: 'cover.png', type: 'image/png' },
        { id: 'untitled', href: 'text%20one.xhtml' },
        { id: 'missing', href: 'nowhere.xhtml' },
        { id: 'empty', href: 'empty.xhtml', type: 'text/html' },
        { id: 'dup', href: 'first.xhtml' },
        { id: 'dup', href: 'second.xhtml' }
      ],
      ['cover', 'untitled', 'ghost', 'missing', 'empty', 'dup']
    );
    const bytes = await epub(
      opf,
      {
        'cover.png': 'PNG',
        'text one.xhtml': xhtml('<section><p>inside</p></section><div>all <b>of</b> it</div>'),
        'empty.xhtml': '',
        'first.xhtml': xhtml('<p>first</p>', 'First'),
        'second.xhtml': xhtml('<p>second</p>', 'Second')
      },
      'package.opf'
    );
    await importEpubInto(bytes, target);
    expect(await importedChapters()).toEqual([
      ['Chapter 2', '\tall of it'],
      ['Second', '\tsecond']
    ]);
    expect((await loadWorkspaceTree()).series[1].name).toBe('Unknown Author');
  });

  it('names workspace and book "Untitled" and the series "Unknown Author" when the book has neither title nor creator', async () => {
    await importEpubInto(await epub(opfXml('<dc:title></dc:title><dc:title>Ignored</dc:title>', [], []), {}), target);
    const tree = await loadWorkspaceTree();
    expect([tree.name, tree.series[1].name, tree.series[1].books.map((b) => [b.name, b.chapters])]).toEqual([
      'Untitled',
      'Unknown Author',
      [['Untitled', []]]
    ]);
  });

  it('imports into an existing workspace file, keeping its content and appending the series', async () => {
    await createWorkspace(target);
    await addSeries('Kept');
    await importEpubInto(await epub(opfXml('<dc:title>Added</dc:title><dc:creator>Kept</dc:creator>', [], []), {}), target);
    const tree = await loadWorkspaceTree();
    expect([tree.name, tree.series.map((s) => [s.name, s.slug])]).toEqual([
      'Added',
      [
        ['Series 1', 'series-1'],
        ['Kept', 'kept'],
        ['Kept', 'kept-2']
      ]
    ]);
  });
});

describe('importEpubInto failures', () => {
  const minimalOpf = opfXml('<dc:title>T</dc:title>', [], []);
  it.each([
    ['bytes that are not a ZIP archive', async () => new TextEncoder().encode('not a zip'), /zip/i],
    ['no container', () => zipBytes({ mimetype: 'application/epub+zip' }), 'META-INF/container.xml not found in EPUB'],
    ['an empty container', () => zipBytes({ 'META-INF/container.xml': '' }), 'META-INF/container.xml not found in EPUB'],
    ['a container without rootfile', () => zipBytes({ 'META-INF/container.xml': '<container/>' }), 'rootfile not found in container.xml'],
    ['a rootfile without path', () => zipBytes({ 'META-INF/container.xml': '<container><rootfile/></container>' }), 'full-path attribute missing on rootfile'],
    ['a missing package document', () => zipBytes({ 'META-INF/container.xml': containerXml('OPS/p.opf') }), "OPF file 'OPS/p.opf' not found in EPUB"],
    ['an empty package document', () => epub('', {}), "OPF file 'OPS/package.opf' not found in EPUB"],
    [
      'a package path that differs in case',
      () => zipBytes({ 'META-INF/container.xml': containerXml('OPS/Package.opf'), 'OPS/package.opf': minimalOpf }),
      "OPF file 'OPS/Package.opf' not found in EPUB"
    ]
  ])('rejects %s without making the target file', async (_, bytes, message) => {
    await expect(importEpubInto(await bytes(), target)).rejects.toThrow(message);
    expect(existsSync(target)).toBe(false);
  });

  it('refuses a spine document whose declared size is beyond the limit before making the target file', async () => {
    const opf = opfXml('<dc:title>Big</dc:title>', [{ id: 'a', href: 'a.xhtml' }], ['a']);
    const bytes = await epub(opf, { 'OPS/a.xhtml': new Uint8Array(MAX_EPUB_ENTRY_BYTES + 1) });
    await expect(importEpubInto(bytes, target)).rejects.toThrow(`EPUB entry 'OPS/a.xhtml' is larger than ${MAX_EPUB_ENTRY_BYTES} bytes`);
    expect(existsSync(target)).toBe(false);
  }, 30_000);

  it('stops at a malformed percent escape and keeps the chapters imported before it', async () => {
    const opf = opfXml(
      '<dc:title>Half</dc:title>',
      [
        { id: 'a', href: 'a.xhtml' },
        { id: 'b', href: 'b%zz.xhtml' },
        { id: 'c', href: 'c.xhtml' }
      ],
      ['a', 'b', 'c']
    );
    const bytes = await epub(opf, { 'OPS/a.xhtml': xhtml('<p>a</p>', 'A'), 'OPS/c.xhtml': xhtml('<p>c</p>', 'C') });
    await expect(importEpubInto(bytes, target)).rejects.toThrow(URIError);
    expect(await importedChapters()).toEqual([['A', '\ta']]);
  });

  it('names a chapter whose only heading is blank by its spine place', async () => {
    const opf = opfXml('<dc:title>T</dc:title>', [{ id: 'a', href: 'a.xhtml' }], ['a']);
    await importEpubInto(await epub(opf, { 'OPS/a.xhtml': xhtml('<h2>  </h2>', '') }), target);
    expect(await importedChapters()).toEqual([['Chapter 1', '']]);
  });

  it('imports a chapter document that is not well-formed with all of its text', async () => {
    const opf = opfXml('<dc:title>Broken</dc:title>', [{ id: 'a', href: 'a.xhtml' }], ['a']);
    const bytes = await epub(opf, { 'OPS/a.xhtml': xhtml('<h1>Head</h1><p>one&nbsp;two</p><p>three</p>') });
    await importEpubInto(bytes, target);
    expect(await importedChapters()).toEqual([['Head', '\tHead\n\tone\u00a0two\n\tthree']]);
  });
});

