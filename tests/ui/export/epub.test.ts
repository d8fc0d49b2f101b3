import JSZip from 'jszip';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  buildChapterXhtml,
  buildEpub,
  buildNavDocument,
  buildPackageDocument,
  CONTAINER_XML,
  editorStateToXhtml,
  EPUB_STYLESHEET,
  escapeXml,
  modifiedTimestamp,
  type EpubBook
} from '../../../ui/export/epub';
import { proposedFileName } from '../../../ui/export/file-name';
import { br, content, heading, paragraph, RICH_CHAPTER, tab, text } from './support/fixtures';

const CLOCK = new Date('2026-03-04T05:06:07.890Z');
const ID = 'urn:uuid:00000000-0000-4000-8000-000000000000';

const BOOK: EpubBook = {
  title: "Tom & Jerry's Book",
  metadata: { author: 'A. Writer', language: 'en', publisher: '', subject: 'Cats' },
  chapters: [
    { name: 'One', slug: 'one', content: RICH_CHAPTER },
    { name: 'Two <2>', slug: 'two', content: null }
  ],
  identifier: ID
};

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(CLOCK);
});
afterEach(() => vi.useRealTimers());

describe('fixed documents', () => {
  it('writes the container and the style sheet without a final line feed', () => {
    expect(CONTAINER_XML).toBe(
      '<?xml version="1.0" encoding="UTF-8"?>\n' +
        '<container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">\n' +
        '  <rootfiles>\n' +
        '    <rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml" />\n' +
        '  </rootfiles>\n' +
        '</container>'
    );
    expect(EPUB_STYLESHEET).toBe(
      'body {\n    font-family: serif;\n    margin: 1em;\n    line-height: 1.6;\n}\n' +
        'p {\n    text-indent: 1.5em;\n    margin: 0;\n}\n' +
        'p.scene-break {\n    text-indent: 0;\n    text-align: center;\n    margin: 1.5em 0;\n}'
    );
  });

  it('stamps the modification time to the second', () => {
    expect(modifiedTimestamp()).toBe('2026-03-04T05:06:07Z');
  });
});

describe('buildPackageDocument', () => {
  it('writes the metadata, manifest and spine line by line', () => {
    expect(buildPackageDocument(BOOK, ID)).toBe(
      '<?xml version="1.0" encoding="UTF-8"?>\n' +
        '<package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="pub-id">\n' +
        '  <metadata xmlns:dc="http://purl.org/dc/elements/1.1/">\n' +
        `    <dc:identifier id="pub-id">${ID}</dc:identifier>\n` +
        '    <dc:title>Tom &amp; Jerry&apos;s Book</dc:title>\n' +
        '    <dc:creator>A. Writer</dc:creator>\n' +
        '    <dc:language>en</dc:language>\n' +
        '    <dc:subject>Cats</dc:subject>\n' +
        '    <meta property="dcterms:modified">2026-03-04T05:06:07Z</meta>\n' +
        '  </metadata>\n' +
        '  <manifest>\n' +
        '    <item id="nav" href="toc.xhtml" media-type="application/xhtml+xml" properties="nav" />\n' +
        '    <item id="css" href="styles/style.css" media-type="text/css" />\n' +
        '    <item id="ch001" href="text/chapter-001.xhtml" media-type="application/xhtml+xml" />\n' +
        '    <item id="ch002" href="text/chapter-002.xhtml" media-type="application/xhtml+xml" />\n' +
        '  </manifest>\n' +
        '  <spine>\n' +
        '    <itemref idref="ch001" />\n' +
        '    <itemref idref="ch002" />\n' +
        '  </spine>\n' +
        '</package>\n'
    );
  });

  it.each([
    ['absent author and language take their fallbacks', {}, '<dc:creator>Unknown</dc:creator>', '<dc:language>en</dc:language>'],
    ['empty author and language stay empty', { author: '', language: '' }, '<dc:creator></dc:creator>', '<dc:language></dc:language>']
  ])('%s', (_, metadata, creator, language) => {
    const opf = buildPackageDocument({ ...BOOK, metadata }, ID);
    expect(opf).toContain(`    ${creator}\n`);
    expect(opf).toContain(`    ${language}\n`);
  });

  it('writes all four optional fields in their order when set', () => {
    const metadata = { publisher: 'P', description: 'D', subject: 'S', rights: 'R' };
    const opf = buildPackageDocument({ ...BOOK, metadata }, ID);
    expect(opf).toContain('<dc:publisher>P</dc:publisher>\n    <dc:description>D</dc:description>\n    <dc:subject>S</dc:subject>\n    <dc:rights>R</dc:rights>\n    <meta');
  });

  it('lists only nav and css, with an empty spine, for a book without chapters', () => {
    const opf = buildPackageDocument({ ...BOOK, chapters: [] }, ID);
    expect(opf).toContain('media-type="text/css" />\n  </manifest>\n  <spine>\n  </spine>\n</package>\n');
  });
});

describe('buildNavDocument', () => {
  it('links every chapter under the escaped title', () => {
    expect(buildNavDocument(BOOK.title, BOOK.chapters)).toBe(
      '<?xml version="1.0" encoding="UTF-8"?>\n' +
        '<!DOCTYPE html>\n' +
        '<html xmlns="http://www.w3.org/1999/xhtml" xmlns:epub="http://www.idpf.org/2007/ops">\n' +
        '<head>\n' +
        '  <title>Table of Contents</title>\n' +
        '</head>\n' +
        '<body>\n' +
        '  <nav epub:type="toc">\n' +
        '    <h1>Tom &amp; Jerry&apos;s Book</h1>\n' +
        '    <ol>\n' +
        '      <li><a href="text/chapter-001.xhtml">One</a></li>\n' +
        '      <li><a href="text/chapter-002.xhtml">Two &lt;2&gt;</a></li>\n' +
        '    </ol>\n' +
        '  </nav>\n' +
        '</body>\n' +
        '</html>\n'
    );
  });
});

describe('buildChapterXhtml', () => {
  it('writes the rich chapter byte for byte', () => {
    expect(buildChapterXhtml('One & Only', RICH_CHAPTER)).toBe(
      '<?xml version="1.0" encoding="UTF-8"?>\n' +
        '<!DOCTYPE html>\n' +
        '<html xmlns="http://www.w3.org/1999/xhtml">\n' +
        '<head>\n' +
        '  <title>One &amp; Only</title>\n' +
        '  <link rel="stylesheet" type="text/css" href="../styles/style.css" />\n' +
        '</head>\n' +
        '<body>\n' +
        '  <h1>One &amp; Only</h1>\n' +
        '  <h2>Morning</h2>\n' +
        '  <p>It was <strong>bold</strong> and <em>slanted</em> and <strong><em>both</em></strong>.</p>\n' +
        '  <p>First line<br />second line</p>\n' +
        '  <p class="scene-break">* * *</p>\n' +
        '  <p>After the break.</p>\n' +
        '</body>\n' +
        '</html>\n'
    );
  });

  it('gives a never-written chapter only its title and heading', () => {
    expect(buildChapterXhtml('Empty', null)).toContain('<body>\n  <h1>Empty</h1>\n</body>\n</html>\n');
  });
});

describe('editorStateToXhtml', () => {
  it.each([
    ['null content', null, ''],
    ['content without root', { other: 1 }, ''],
    ['a root without children', { root: { type: 'root' } }, ''],
    ['an empty paragraph', content(paragraph([])), ''],
    ['a paragraph of a tab only', content(paragraph([tab()])), ''],
    ['a tab between words', content(paragraph([tab(), text('After'), tab(), text('tabbed')])), '  <p>After tabbed</p>\n'],
    ['leading tabs, and tabs after bold text', content(paragraph([tab(), tab(), text('Bold', 1), tab(), tab(), text('end')])), '  <p><strong>Bold</strong>  end</p>\n'],
    ['a paragraph holding only a line break', content(paragraph([br()])), '  <p><br /></p>\n'],
    ['a right-aligned paragraph', content(paragraph([text('r')], 'right')), '  <p>r</p>\n'],
    ['a centred paragraph that is no scene break', content(paragraph([text('Fin')], 'center')), '  <p class="scene-break">Fin</p>\n'],
    ['a block centred by the number 2', content({ ...paragraph([text('x')]), format: 2 }), '  <p class="scene-break">x</p>\n'],
    ['a centred heading', content({ ...heading([text('H')], 'h1'), format: 'center' }), '  <h1>H</h1>\n'],
    ['a heading with tag h3', content(heading([text('H')], 'h3')), '  <h3>H</h3>\n'],
    ['a heading without a tag', content(heading([text('H')])), '  <h2>H</h2>\n'],
    ['an empty heading', content(heading([], 'h2')), ''],
    ['underline and strikethrough alone', content(paragraph([text('u', 8), text('s', 4)])), '  <p>us</p>\n'],
    ['bold underlined', content(paragraph([text('b', 9)])), '  <p><strong>b</strong></p>\n'],
    ['a text run without text or format', content(paragraph([{ type: 'text' }, text('x')])), '  <p>x</p>\n'],
    ['an unknown block type', content({ type: 'quote', children: [text('q')] }), '']
  ])('%s', (_, state, expected) => {
    expect(editorStateToXhtml(state)).toBe(expected);
  });

  it.each([['script'], ['h7'], ['h2 onclick="x()"'], ['p'], [7]])('writes a heading tagged %j as h2', (tag) => {
    expect(editorStateToXhtml(content({ ...heading([text('H')]), tag }))).toBe('  <h2>H</h2>\n');
  });
});

describe('escapeXml', () => {
  it('escapes the five specials, the ampersand first', () => {
    expect(escapeXml(`a&b<c>d"e'f &amp;`)).toBe('a&amp;b&lt;c&gt;d&quot;e&apos;f &amp;amp;');
  });

  it('drops characters that XML 1.0 forbids and keeps tabs, line feeds, right-to-left text and emoji', () => {
    expect(escapeXml('a\u0000b\u0001\u000b\u000c\u001f\ufffe\uffff\ud800c\udc00\td\ne \u05e9 \u{1f600}')).toBe('abc\td\ne \u05e9 \u{1f600}');
  });
});

describe('proposedFileName', () => {
  it.each([
    ["Tom & Jerry's Book", '.epub', "tom-&-jerry's-book.epub"],
    ['My \t Long\nNovel', '.docx', 'my-long-novel.docx'],
    ['Über\u00a0Alles', '.zip', 'über-alles.zip']
  ])('proposes %j as %j', (name, ext, expected) => {
    expect(proposedFileName(name, ext)).toBe(expected);
  });
});

async function entries(blob: Blob) {
  return JSZip.loadAsync(await blob.arrayBuffer());
}

describe('buildEpub', () => {
  it('orders the entries with the uncompressed mimetype first and folders ahead of their files', async () => {
    const blob = await buildEpub(BOOK);
    expect(blob.type).toBe('application/epub+zip');
    const zip = await entries(blob);
    expect(Object.keys(zip.files)).toEqual([
      'mimetype',
      'META-INF/',
      'META-INF/container.xml',
      'OEBPS/',
      'OEBPS/styles/',
      'OEBPS/styles/style.css',
      'OEBPS/content.opf',
      'OEBPS/toc.xhtml',
      'OEBPS/text/',
      'OEBPS/text/chapter-001.xhtml',
      'OEBPS/text/chapter-002.xhtml'
    ]);
    // The first local header: name "mimetype" at offset 30, stored (method 0), content right after it.
    const bytes = new Uint8Array(await blob.arrayBuffer());
    const header = new DataView(bytes.buffer);
    expect(header.getUint16(8, true)).toBe(0);
    expect(new TextDecoder().decode(bytes.slice(30, 38))).toBe('mimetype');
    expect(new TextDecoder().decode(bytes.slice(38, 58))).toBe('application/epub+zip');
    expect(await zip.file('OEBPS/content.opf')!.async('string')).toBe(buildPackageDocument(BOOK, ID));
  });

  it('makes a fresh identifier for every export', async () => {
    const { identifier: _, ...book } = BOOK;
    const ids = await Promise.all(
      [1, 2].map(async () => (await (await entries(await buildEpub(book))).file('OEBPS/content.opf')!.async('string')).match(/<dc:identifier id="pub-id">([^<]*)</)![1])
    );
    expect(ids[0]).toMatch(/^urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(ids[1]).not.toBe(ids[0]);
  });

  it('has no text folder for a book without chapters', async () => {
    const zip = await entries(await buildEpub({ ...BOOK, chapters: [] }));
    expect(Object.keys(zip.files).at(-1)).toBe('OEBPS/toc.xhtml');
  });

  it('numbers the ninth chapter 009 and the thousandth 1000', async () => {
    const chapters = Array.from({ length: 1000 }, (_, i) => ({ name: `C${i + 1}`, slug: `c${i + 1}`, content: null }));
    const zip = await entries(await buildEpub({ ...BOOK, chapters }));
    expect(zip.file('OEBPS/text/chapter-009.xhtml')).not.toBeNull();
    expect(zip.file('OEBPS/text/chapter-1000.xhtml')).not.toBeNull();
    const opf = await zip.file('OEBPS/content.opf')!.async('string');
    expect(opf).toContain('<item id="ch1000" href="text/chapter-1000.xhtml" media-type="application/xhtml+xml" />');
    expect(opf).toContain('<itemref idref="ch1000" />');
    expect(await zip.file('OEBPS/toc.xhtml')!.async('string')).toContain('<a href="text/chapter-1000.xhtml">C1000</a>');
  });
});
