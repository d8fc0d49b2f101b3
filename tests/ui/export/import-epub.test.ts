import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Window } from 'happy-dom';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { getMetadata, loadBookChapters } from '../../../ui/data/chapters';
import { dbQuery } from '../../../ui/data/commands';
import { addSeries, createWorkspace, loadWorkspaceTree } from '../../../ui/data/tree';
import { buildEpub } from '../../../ui/export/epub';
import { importEpubInto, MAX_EPUB_ENTRY_BYTES } from '../../../ui/export/import-epub';
import { AUTOMATION_ANSWER_DIALOG } from '../../../ui/host/commands';
import { invoke } from '../../../ui/host/core';
import { save } from '../../../ui/host/dialog';
import { startBridge, type Bridge } from '../support/bridge';
import { containerXml, damageData, declareSize, opfXml, xhtml, zipBytes } from './support/epub-fixture';
import { content, EVERY_BLOCK_CHAPTER, paragraph, RICH_CHAPTER, text } from './support/fixtures';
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
beforeEach(async () => {
  counter += 1;
  target = join(folder, `target-${counter}.quor`);
  // The target is named in the save dialog, as the import asks for it.
  await invoke(AUTOMATION_ANSWER_DIALOG, { answer: target });
  await save();
});

/** Every file of the folder that belongs to this test's target, the target included. */
const targetFiles = () => readdirSync(folder).filter((name) => name.includes(`target-${counter}.`));

interface ShownNode {
  type?: string;
  text?: string;
  children?: ShownNode[];
}

/** Chapter content as text: one line per paragraph, "<br>" for a line break. */
function shown(stored: unknown): string {
  const blocks = (stored as { root?: ShownNode } | null)?.root?.children ?? [];
  return blocks
    .map((block) => (block.children ?? []).map((leaf) => (leaf.type === 'linebreak' ? '<br>' : leaf.text)).join(''))
    .join('\n');
}

/** The imported book's chapters as name and text. */
async function importedChapters(seriesIndex = 1) {
  const tree = await loadWorkspaceTree();
  const series = tree.series[seriesIndex];
  const chapters = await loadBookChapters(series.slug, series.books[0].slug);
  return chapters.map((c) => [c.name, shown(c.content)]);
}

const epub = (opf: string, files: Record<string, string | Uint8Array>, opfPath = 'OPS/package.opf') =>
  zipBytes({ mimetype: 'application/epub+zip', 'META-INF/container.xml': containerXml(opfPath), [opfPath]: opf, ...files });

const epubOf = async (book: Parameters<typeof buildEpub>[0]) => new Uint8Array(await (await buildEpub(book)).arrayBuffer());

/** Body text with sections, nested divs, a quote, a list, loose text, a line break and an h4. */
const HAND_MADE_BODY = [
  'Loose text before any block.',
  '<section><h4>Small heading</h4><p>In a section.</p>',
  '<div><div>Nested <em>div</em> text</div><p>After the nested div.</p></div></section>',
  '<article><blockquote><p>Quoted.</p></blockquote></article>',
  '<main><ul><li>First item</li><li>Second <b>item</b></li></ul></main>',
  '<p>Line one<br/>\n   line two</p>',
  'Loose text after.'
].join('\n');
const HAND_MADE_TEXT = [
  '\tLoose text before any block.',
  '\tSmall heading',
  '\tIn a section.',
  '\tNested div text',
  '\tAfter the nested div.',
  '\tQuoted.',
  '\tFirst item',
  '\tSecond item',
  '\tLine one<br>line two',
  '\tLoose text after.'
].join('\n');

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
    await importEpubInto(await epubOf(book), target);
    const tree = await loadWorkspaceTree();
    expect(tree.name).toBe('Round Trip');
    expect(tree.series.map((s) => [s.name, s.slug, s.books.map((b) => [b.name, b.chapters.map((c) => c.slug)])])).toEqual([
      ['Series 1', 'series-1', [['Book 1', ['chapter-1']]]],
      ['A. Writer', 'a-writer', [['Round Trip', ['one', 'same', 'same-2']]]]
    ]);
    // The h1 names the chapter and is its first paragraph; bold and italics are gone, the line break stays.
    expect(await importedChapters()).toEqual([
      ['One', '\tOne\n\tMorning\n\tIt was bold and slanted and both.\n\tFirst line<br>second line\n\t* * *\n\tAfter the break.'],
      ['Same', '\tSame\n\tx'],
      ['Same', '\tSame']
    ]);
    const stored = await Promise.all(['title', 'creator', 'language', 'publisher', 'identifier', 'rights', 'date', 'export-metadata'].map(getMetadata));
    expect(stored).toEqual(['Round Trip', 'A. Writer', 'en', 'House', book.identifier, 'All', null, null]);
    expect(targetFiles()).toEqual([`target-${counter}.quor`]);
    // The imported file is open as any workspace is, not in the way its staged copy was written.
    expect([await dbQuery('PRAGMA journal_mode'), await dbQuery('PRAGMA synchronous')]).toEqual([[['delete']], [[3]]]);
  });

  it('keeps the text of every block kind through its own export and import', async () => {
    await importEpubInto(await epubOf({ title: 'Blocks', metadata: {}, chapters: [{ name: 'All', slug: 'all', content: EVERY_BLOCK_CHAPTER }] }), target);
    const [chapter] = await loadBookChapters('unknown', 'book-1');
    expect(shown(chapter.content)).toBe(
      ['All', 'One', 'Two', 'Three', 'Four', 'Five', 'Six', 'Plain bold and slanted', 'First line<br>second line', '* * *'].map((t) => '\t' + t).join('\n')
    );
    // The break is the editor's own node, between two text runs of the paragraph.
    expect((chapter.content as { root: { children: { children: unknown[] }[] } }).root.children[8].children).toEqual([
      { type: 'tab', version: 1, text: '\t', detail: 2, format: 0, mode: 'normal', style: '' },
      { type: 'text', version: 1, detail: 0, format: 0, mode: 'normal', style: '', text: 'First line' },
      { type: 'linebreak', version: 1 },
      { type: 'text', version: 1, detail: 0, format: 0, mode: 'normal', style: '', text: 'second line' }
    ]);
  });

  it.runIf(have('pandoc')).each(['epub3', 'epub2'])('imports the text of a book pandoc writes as %s, sections, quotes, lists, breaks and h4 included', async (format) => {
    const source = join(folder, `pandoc-${format}.md`);
    const out = join(folder, `pandoc-${format}.epub`);
    writeFileSync(
      source,
      '---\ntitle: Made Elsewhere\nauthor: Pan Doc\nlang: en\n---\n\n# First\n\nAlpha *beta*.\\\nSecond line.\n\n> Quoted words.\n\n- one item\n- two item\n\n#### Small heading\n\n# Second\n\nGamma.\n'
    );
    const made = run(tools.pandoc![0], [source, '-t', format, '-o', out]);
    expect(made.stderr).toBe('');
    await importEpubInto(new Uint8Array(readFileSync(out)), target);
    const tree = await loadWorkspaceTree();
    expect([tree.name, tree.series[1].name]).toEqual(['Made Elsewhere', 'Pan Doc']);
    expect(await importedChapters()).toEqual([
      ['Made Elsewhere', '\tMade Elsewhere\n\tPan Doc'],
      ['First', '\tFirst\n\tAlpha beta.<br>Second line.\n\tQuoted words.\n\tone item\n\ttwo item\n\tSmall heading'],
      ['Second', '\tSecond\n\tGamma.']
    ]);
  });

  it('reads a hand-made book block by block and skips the navigation document and non-linear items', async () => {
    const opf = opfXml(
      '<dc:title>Hand</dc:title>',
      [
        { id: 'nav', href: 'nav.xhtml', properties: 'scripted nav' },
        { id: 'hand', href: 'hand.xhtml' },
        { id: 'notes', href: 'notes.xhtml' },
        { id: 'last', href: 'last.xhtml' }
      ],
      ['nav', 'hand', { idref: 'notes', linear: 'no' }, { idref: 'last', linear: 'yes' }]
    );
    const bytes = await epub(opf, {
      'OPS/nav.xhtml': xhtml('<nav><ol><li>Hand Made</li></ol></nav>', 'Contents'),
      'OPS/hand.xhtml': xhtml(HAND_MADE_BODY, 'Hand Made'),
      'OPS/notes.xhtml': xhtml('<p>A note</p>', 'Notes'),
      'OPS/last.xhtml': xhtml('<p>The end.</p>')
    });
    await importEpubInto(bytes, target);
    // Untitled chapters count the spine places read in order, the navigation document's included.
    expect(await importedChapters()).toEqual([
      ['Hand Made', HAND_MADE_TEXT],
      ['Chapter 3', '\tThe end.']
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
      ['Chapter 2', '\tinside\n\tall of it'],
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
    expect(targetFiles()).toEqual([`target-${counter}.quor`]);
  });
});

describe('importEpubInto failures', () => {
  const minimalOpf = opfXml('<dc:title>T</dc:title>', [], []);
  const oneChapter = (href: string) => opfXml('<dc:title>T</dc:title>', [{ id: 'a', href }], ['a']);
  // Long enough to be stored compressed.
  const longChapter = xhtml(`<p>${'words and more words '.repeat(200)}</p>`, 'A');

  it.each([
    ['bytes that are not a ZIP archive', async () => new TextEncoder().encode('not a zip'), /^the file is not a readable EPUB \(ZIP\) archive: .+/],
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
    ],
    [
      'a malformed percent escape in an href',
      () => epub(oneChapter('a%zz.xhtml'), {}),
      "manifest item 'a' has an href that is not a valid URI: 'a%zz.xhtml' (URI malformed)"
    ],
    [
      'a chapter whose compressed data is damaged',
      async () => damageData(await epub(oneChapter('a.xhtml'), { 'OPS/a.xhtml': longChapter }), 'OPS/a.xhtml'),
      /^EPUB entry 'OPS\/a\.xhtml' is damaged: it unpacks to \d+ bytes, not to the \d+ bytes the archive declares$/
    ],
    [
      'a chapter whose size in the archive lies',
      async () => declareSize(await epub(oneChapter('a.xhtml'), { 'OPS/a.xhtml': longChapter }), 'OPS/a.xhtml', 100),
      /^EPUB entry 'OPS\/a\.xhtml' is damaged: it unpacks to \d+ bytes, not to the \d+ bytes the archive declares$/
    ]
  ])('rejects %s, naming what is wrong, without making the target file', async (_, bytes, message) => {
    await expect(importEpubInto(await bytes(), target)).rejects.toThrow(message);
    expect(targetFiles()).toEqual([]);
  });

  it('stops at the first damaged chapter even after good ones, and makes nothing', async () => {
    const opf = opfXml('<dc:title>Half</dc:title>', [{ id: 'a', href: 'a.xhtml' }, { id: 'b', href: 'b.xhtml' }], ['a', 'b']);
    const bytes = damageData(await epub(opf, { 'OPS/a.xhtml': xhtml('<p>a</p>', 'A'), 'OPS/b.xhtml': longChapter }), 'OPS/b.xhtml');
    await expect(importEpubInto(bytes, target)).rejects.toThrow("EPUB entry 'OPS/b.xhtml' is damaged");
    expect(targetFiles()).toEqual([]);
  });

  it('names the chapter entry whose document cannot be parsed, and makes nothing', async () => {
    const parser = globalThis.DOMParser;
    class RefusingParser {
      parseFromString(text: string, type: string) {
        if (text.includes('refused')) throw new Error('parser gave up');
        return new domWindow.DOMParser().parseFromString(text, type);
      }
    }
    (globalThis as { DOMParser?: unknown }).DOMParser = RefusingParser;
    try {
      const bytes = await epub(oneChapter('a.xhtml'), { 'OPS/a.xhtml': xhtml('<p>refused</p>') });
      await expect(importEpubInto(bytes, target)).rejects.toThrow("EPUB entry 'OPS/a.xhtml' cannot be read as a chapter document: parser gave up");
    } finally {
      (globalThis as { DOMParser?: unknown }).DOMParser = parser;
    }
    expect(targetFiles()).toEqual([]);
  });

  it('refuses a spine document whose declared size is beyond the limit before making the target file', async () => {
    const bytes = await epub(oneChapter('a.xhtml'), { 'OPS/a.xhtml': new Uint8Array(MAX_EPUB_ENTRY_BYTES + 1) });
    await expect(importEpubInto(bytes, target)).rejects.toThrow(`EPUB entry 'OPS/a.xhtml' is larger than ${MAX_EPUB_ENTRY_BYTES} bytes`);
    expect(existsSync(target)).toBe(false);
  }, 30_000);

  it('names a chapter whose only heading is blank by its spine place', async () => {
    await importEpubInto(await epub(oneChapter('a.xhtml'), { 'OPS/a.xhtml': xhtml('<h2>  </h2>', '') }), target);
    expect(await importedChapters()).toEqual([['Chapter 1', '']]);
  });

  it('imports a chapter document that is not well-formed with all of its text', async () => {
    const bytes = await epub(opfXml('<dc:title>Broken</dc:title>', [{ id: 'a', href: 'a.xhtml' }], ['a']), {
      'OPS/a.xhtml': xhtml('<h1>Head</h1><p>one&nbsp;two</p><p>three</p>')
    });
    await importEpubInto(bytes, target);
    expect(await importedChapters()).toEqual([['Head', '\tHead\n\tone\u00a0two\n\tthree']]);
  });
});
