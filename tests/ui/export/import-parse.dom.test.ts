import { createHeadlessEditor } from '@lexical/headless';
import { HeadingNode } from '@lexical/rich-text';
import JSZip from 'jszip';
import { $getRoot } from 'lexical';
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
import { declareSize, documentationPage, opfXml, xhtml, zipBytes } from './support/epub-fixture';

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
  it('reads the metadata in its fixed order, first element only, and the manifest and linear spine in document order', () => {
    const pkg = parseOpf(
      opfXml(
        '<dc:rights>R</dc:rights><dc:title>  </dc:title><dc:title>Second title</dc:title><dc:creator> Ann  Author </dc:creator><dc:language>de</dc:language><dc:contributor>X</dc:contributor>',
        [
          { id: 'a', href: 'a.xhtml', properties: 'nav scripted' },
          { id: 'img', href: 'i.png', type: 'image/png' }
        ],
        ['a', '', { idref: 'img', linear: 'yes' }, { idref: 'notes', linear: ' no ' }]
      ).replace('<spine>', '<spine><itemref/><itemref idref="z" linear="no"/>')
    );
    expect([...pkg.metadata]).toEqual([
      ['creator', 'Ann  Author'],
      ['language', 'de'],
      ['rights', 'R']
    ]);
    expect(pkg.manifest).toEqual([
      { id: 'a', href: 'a.xhtml', mediaType: 'application/xhtml+xml', properties: 'nav scripted' },
      { id: 'img', href: 'i.png', mediaType: 'image/png', properties: '' }
    ]);
    // Items marked non-linear are left out of the reading order.
    expect(pkg.spine).toEqual(['a', 'img']);
  });

  it('gives empty text for missing item attributes and skips items outside the manifest', () => {
    const pkg = parseOpf('<package><manifest><item/><x><item id="deep" href="d"/></x></manifest><item id="stray"/></package>');
    expect(pkg.manifest).toEqual([{ id: '', href: '', mediaType: '', properties: '' }]);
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

/** Navigation marked by `epub:type`, then the chapter itself; `declared` binds the prefix as XHTML asks. */
const typedNavigation = (declared: boolean) =>
  `<?xml version="1.0" encoding="UTF-8"?>\n<html xmlns="http://www.w3.org/1999/xhtml"${declared ? ' xmlns:epub="http://www.idpf.org/2007/ops"' : ''}>` +
  '<head><title>Doc</title></head><body>' +
  '<section epub:type="toc"><h1>Contents</h1><ol><li>One</li></ol></section>' +
  '<div epub:type="landmarks"><h2>Guide</h2><a href="#b">Begin</a></div>' +
  '<div epub:type="page-list"><ol><li>1</li></ol></div>' +
  '<section epub:type="chapter"><h2>Real</h2><p>Body</p></section></body></html>';

describe('parseChapterXhtml', () => {
  it.each([
    ["a documentation generator's navigation bars", documentationPage('Getting Started', 'Welcome to packaging.'), 'Getting Started', [['Getting Started'], ['Welcome to packaging.'], ['Copyright 2024.']]],
    ['a nav element holding the only heading', xhtml('<p>Before</p><nav><h2>Contents</h2><ol><li>One</li></ol></nav><p>After</p>', 'Doc'), 'Doc', [['Before'], ['After']]],
    ['navigation inside a paragraph, keeping the words around it apart', xhtml('<p>left<span role="banner navigation">menu</span>right</p>'), '', [['left'], ['right']]],
    ['navigation by epub:type', typedNavigation(true), 'Real', [['Real'], ['Body']]],
    ['navigation by epub:type with the prefix undeclared', typedNavigation(false), 'Real', [['Real'], ['Body']]],
    ['a body that is a table of contents', xhtml('<h1>Contents</h1>', 'Doc').replace('<body>', '<body role="navigation">'), 'Doc', []],
    ['the title element', xhtml('<p>x</p>', ' Doc title '), 'Doc title', [['x']]],
    ['the first heading over the title', xhtml('<section><h2> Inner </h2></section><h1>Later</h1>', 'Doc'), 'Inner', [['Inner'], ['Later']]],
    ['an empty first heading keeps the title', xhtml('<h1> </h1><h2>Second</h2>', 'Doc'), 'Doc', [['Second']]],
    ['no title and no heading', xhtml('<p>a</p>'), '', [['a']]],
    ['an h4 as a paragraph but not as the title', xhtml('<h4>Four</h4><p>p</p>', 'T'), 'T', [['Four'], ['p']]],
    ['text inside a section', xhtml('<section><p>kept</p></section>', 'T'), 'T', [['kept']]],
    ['a div holding a paragraph and loose text, apart', xhtml('<div><p>a</p><span>b</span> <em>c</em></div>'), '', [['a'], ['b c']]],
    ['loose text around nested divs, each run apart', xhtml('lead <div>outer <div>inner</div> tail</div>end'), '', [['lead'], ['outer'], ['inner'], ['tail'], ['end']]],
    ['inner line breaks and indentation kept, ends trimmed', xhtml('<p>\n   one\n   two  </p>'), '', [['one\n   two']]],
    ['line breaks as lines, the blank ones at the ends dropped', xhtml('<p><br/> one <br/>\n two<br/><br/>three<br/></p><p><br/></p>'), '', [['one', 'two', '', 'three']]],
    ['a heading with a line break as a title with a blank', xhtml('<h1>Part One<br/>The Start</h1>'), 'Part One The Start', [['Part One', 'The Start']]],
    [
      'blockquotes, lists, table cells and empty paragraphs',
      xhtml('<blockquote><p>q</p>loose</blockquote><ol><li>l<ul><li>m</li></ul></li></ol><table><tr><td>c1</td><td>c2</td></tr></table><p>  </p><p>kept</p>'),
      '',
      [['q'], ['loose'], ['l'], ['m'], ['c1'], ['c2'], ['kept']]
    ],
    ['no body', '<html xmlns="http://www.w3.org/1999/xhtml"><head><title>Only</title></head></html>', 'Only', []]
  ])('reads %s', (_, text, title, paragraphs) => {
    expect(parseChapterXhtml(text)).toEqual({ title, paragraphs });
  });

  it('reads every paragraph of a document that is not well-formed', () => {
    const broken = xhtml('<p>one&nbsp;two</p><p>three<br></p><p>four</p>', 'Broken');
    expect(parseChapterXhtml(broken)).toEqual({ title: 'Broken', paragraphs: [['one\u00a0two'], ['three'], ['four']] });
  });

  it('takes scripts and handlers as text and never runs them', () => {
    const w = window as unknown as { ran?: boolean };
    const doc = xhtml('<p>a<script>window.ran = true</script></p><p><img src="x" onerror="window.ran = true"/>b</p>');
    expect(parseChapterXhtml(doc).paragraphs).toEqual([['awindow.ran = true'], ['b']]);
    expect(parseChapterXhtml(doc.replace('<?xml version="1.0" encoding="UTF-8"?>', '') + '&bad;').paragraphs).toEqual([['awindow.ran = true'], ['b']]);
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

  it('writes the lines of a paragraph with a line break between each two, and drops a paragraph of blank lines', () => {
    const [first, ...rest] = paragraphsToEditorState([[' a ', '', 'b '], ['  ', '']]).root.children;
    expect(rest).toEqual([]);
    expect(first.children.map((c) => (c.type === 'text' ? c.text : c.type))).toEqual(['tab', 'a', 'linebreak', 'linebreak', 'b']);
  });

  it('gives one empty paragraph, which the editor loads, for no texts', () => {
    const stored = paragraphsToEditorState(['', '  ', ['', ' ']]);
    expect(stored.root.children).toEqual([
      { type: 'paragraph', version: 1, direction: 'ltr', format: '', indent: 0, textFormat: 0, textStyle: '', children: [] }
    ]);
    // The editor's own load: the stored text parsed into a state, then made the editor's.
    const editor = createHeadlessEditor({ nodes: [HeadingNode], onError: (error) => { throw error; } });
    editor.setEditorState(editor.parseEditorState(JSON.stringify(stored)));
    expect(editor.getEditorState().read(() => $getRoot().getChildren().map((block) => block.getType()))).toEqual(['paragraph']);
  });
});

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
