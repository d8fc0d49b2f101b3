import JSZip from 'jszip';
import { describe, expect, it } from 'vitest';
import {
  MAX_EPUB_ENTRY_BYTES,
  paragraphsToEditorState,
  parseChapterXhtml,
  parseContainer,
  parseOpf,
  readZipText,
  resolveHref
} from '../../../ui/export/import-epub';
import { opfXml, xhtml, zipBytes } from './support/epub-fixture';

describe('parseContainer', () => {
  it('answers the first rootfile, prefixed or not', () => {
    expect(
      parseContainer('<c:container xmlns:c="urn:oasis:names:tc:opendocument:xmlns:container"><c:rootfiles><c:rootfile full-path="a/b.opf"/><c:rootfile full-path="x.opf"/></c:rootfiles></c:container>')
    ).toBe('a/b.opf');
  });

  it.each([
    ['no rootfile', '<container><rootfiles/></container>', 'rootfile not found in container.xml'],
    ['text that is not XML', 'just words', 'rootfile not found in container.xml'],
    ['a rootfile without full-path', '<container><rootfile/></container>', 'full-path attribute missing on rootfile'],
    ['an empty full-path', '<container><rootfile full-path=""/></container>', 'full-path attribute missing on rootfile']
  ])('throws for %s', (_, text, message) => {
    expect(() => parseContainer(text)).toThrow(message);
  });

  it('still finds a rootfile in a container that is not well-formed', () => {
    expect(parseContainer('<container><rootfile full-path="x.opf"/><broken></container>')).toBe('x.opf');
  });
});

describe('parseOpf', () => {
  it('reads the metadata in its fixed order, first element only, and the manifest and spine in document order', () => {
    const pkg = parseOpf(
      opfXml(
        '<dc:rights>R</dc:rights><dc:title>  </dc:title><dc:title>Second title</dc:title><dc:creator> Ann  Author </dc:creator><dc:language>de</dc:language><dc:contributor>X</dc:contributor>',
        [
          { id: 'a', href: 'a.xhtml' },
          { id: 'img', href: 'i.png', type: 'image/png' }
        ],
        ['a', '', 'img']
      ).replace('<spine>', '<spine><itemref/><itemref idref="z" linear="no"/>')
    );
    expect([...pkg.metadata]).toEqual([
      ['creator', 'Ann  Author'],
      ['language', 'de'],
      ['rights', 'R']
    ]);
    expect(pkg.manifest).toEqual([
      { id: 'a', href: 'a.xhtml', mediaType: 'application/xhtml+xml' },
      { id: 'img', href: 'i.png', mediaType: 'image/png' }
    ]);
    expect(pkg.spine).toEqual(['z', 'a', 'img']);
  });

  it('gives empty text for missing item attributes and skips items outside the manifest', () => {
    const pkg = parseOpf('<package><manifest><item/><x><item id="deep" href="d"/></x></manifest><item id="stray"/></package>');
    expect(pkg.manifest).toEqual([{ id: '', href: '', mediaType: '' }]);
    expect(pkg.metadata.size).toBe(0);
    expect(pkg.spine).toEqual([]);
  });
});

describe('resolveHref', () => {
  it.each([
    ['OEBPS', 'text/chapter-001.xhtml', 'OEBPS/text/chapter-001.xhtml'],
    ['', 'ch%201.xhtml', 'ch 1.xhtml'],
    ['a/b', '../c.xhtml#frag', 'a/b/../c.xhtml#frag'],
    ['OPS', '%C3%A9t%C3%A9.xhtml', 'OPS/été.xhtml']
  ])('joins %j and %j', (base, href, expected) => {
    expect(resolveHref(base, href)).toBe(expected);
  });

  it('throws the decoding error for a malformed escape', () => {
    expect(() => resolveHref('', 'bad%zz.xhtml')).toThrow(URIError);
  });
});

describe('parseChapterXhtml', () => {
  it.each([
    ['the title element', xhtml('<p>x</p>', ' Doc title '), 'Doc title', ['x']],
    ['the first heading over the title', xhtml('<section><h2> Inner </h2></section><h1>Later</h1>', 'Doc'), 'Inner', ['Later']],
    ['an empty first heading keeps the title', xhtml('<h1> </h1><h2>Second</h2>', 'Doc'), 'Doc', ['Second']],
    ['no title and no heading', xhtml('<p>a</p>'), '', ['a']],
    ['an h4 is not a heading here', xhtml('<h4>Four</h4><p>p</p>', 'T'), 'T', ['p']],
    ['text inside a section', xhtml('<section><p>lost</p></section>', 'T'), 'T', []],
    ['one div with all its text', xhtml('<div><p>a</p><span>b</span> <em>c</em></div>'), '', ['ab c']],
    ['inner line breaks and indentation kept, ends trimmed', xhtml('<p>\n   one\n   two  </p>'), '', ['one\n   two']],
    ['blockquotes, lists and empty paragraphs', xhtml('<blockquote><p>q</p></blockquote><ul><li>l</li></ul><p>  </p><p>kept</p>'), '', ['kept']],
    ['no body', '<html xmlns="http://www.w3.org/1999/xhtml"><head><title>Only</title></head></html>', 'Only', []]
  ])('reads %s', (_, text, title, paragraphs) => {
    expect(parseChapterXhtml(text)).toEqual({ title, paragraphs });
  });

  it('reads every paragraph of a document that is not well-formed', () => {
    const broken = xhtml('<p>one&nbsp;two</p><p>three<br></p><p>four</p>', 'Broken');
    expect(parseChapterXhtml(broken)).toEqual({ title: 'Broken', paragraphs: ['one\u00a0two', 'three', 'four'] });
  });

  it('takes scripts and handlers as text and never runs them', () => {
    const w = window as unknown as { ran?: boolean };
    const doc = xhtml('<p>a<script>window.ran = true</script></p><p><img src="x" onerror="window.ran = true"/>b</p>');
    expect(parseChapterXhtml(doc).paragraphs).toEqual(['awindow.ran = true', 'b']);
    expect(parseChapterXhtml(doc.replace('<?xml version="1.0" encoding="UTF-8"?>', '') + '&bad;').paragraphs).toEqual(['awindow.ran = true', 'b']);
    expect(w.ran).toBeUndefined();
  });
});

describe('paragraphsToEditorState', () => {
  it('writes one tab-led paragraph per non-empty text, keys in the import order', () => {
    expect(JSON.stringify(paragraphsToEditorState([' a ', '  ', 'b']))).toBe(
      '{"root":{"type":"root","version":1,"direction":"ltr","format":"","indent":0,"children":[' +
        '{"type":"paragraph","version":1,"direction":"ltr","format":"","indent":0,"textFormat":0,"textStyle":"","children":[' +
        '{"type":"tab","version":1,"text":"\\t","detail":2,"format":0,"mode":"normal","style":""},' +
        '{"type":"text","version":1,"detail":0,"format":0,"mode":"normal","style":"","text":"a"}]},' +
        '{"type":"paragraph","version":1,"direction":"ltr","format":"","indent":0,"textFormat":0,"textStyle":"","children":[' +
        '{"type":"tab","version":1,"text":"\\t","detail":2,"format":0,"mode":"normal","style":""},' +
        '{"type":"text","version":1,"detail":0,"format":0,"mode":"normal","style":"","text":"b"}]}]}}'
    );
  });

  it('gives an empty root for no texts', () => {
    expect(paragraphsToEditorState([]).root.children).toEqual([]);
  });
});

/** Rewrites the declared uncompressed size of every entry named `name`, in local and central headers. */
function declareSize(bytes: Uint8Array, name: string, size: number): Uint8Array {
  const out = bytes.slice();
  const view = new DataView(out.buffer);
  const encoded = new TextEncoder().encode(name);
  const matches = (at: number) => encoded.every((b, i) => out[at + i] === b);
  for (let i = 0; i + 46 < out.length; i += 1) {
    const sig = view.getUint32(i, true);
    if (sig === 0x04034b50 && view.getUint16(i + 26, true) === encoded.length && matches(i + 30)) view.setUint32(i + 22, size, true);
    if (sig === 0x02014b50 && view.getUint16(i + 28, true) === encoded.length && matches(i + 46)) view.setUint32(i + 24, size, true);
  }
  return out;
}

describe('readZipText', () => {
  it('finds file entries by their exact name only', async () => {
    const archive = await JSZip.loadAsync(await zipBytes({ 'OEBPS/a.xhtml': 'é\u{1f600}', 'dir/': '' }));
    expect(await readZipText(archive, 'OEBPS/a.xhtml')).toBe('é\u{1f600}');
    for (const name of ['oebps/a.xhtml', 'OEBPS/', 'OEBPS', 'dir/', 'constructor', '__proto__', 'toString']) {
      expect(await readZipText(archive, name)).toBeNull();
    }
  });

  it('refuses an entry whose declared size is beyond the limit before unpacking it', async () => {
    const bytes = declareSize(await zipBytes({ 'big.xhtml': 'small' }), 'big.xhtml', MAX_EPUB_ENTRY_BYTES + 1);
    const archive = await JSZip.loadAsync(bytes);
    await expect(readZipText(archive, 'big.xhtml')).rejects.toThrow(`EPUB entry 'big.xhtml' is larger than ${MAX_EPUB_ENTRY_BYTES} bytes`);
  });

  it('stops unpacking an entry that grows past the limit whatever size it declares', async () => {
    const bytes = declareSize(await zipBytes({ 'bomb.xhtml': new Uint8Array(MAX_EPUB_ENTRY_BYTES + 1024) }), 'bomb.xhtml', 10);
    const archive = await JSZip.loadAsync(bytes);
    await expect(readZipText(archive, 'bomb.xhtml')).rejects.toThrow(`EPUB entry 'bomb.xhtml' is larger than`);
  }, 30_000);
});
