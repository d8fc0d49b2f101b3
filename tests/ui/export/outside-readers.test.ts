import JSZip from 'jszip';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { buildDocx } from '../../../ui/export/docx';
import { buildEpub, type EpubBook } from '../../../ui/export/epub';
import { slugify } from '../../../ui/data/slug';
import { buildWorkspaceZip } from '../../../ui/export/zip';
import { expectSameRead, readDocxFully } from './support/docx-reader';
import { buildReferenceDocx } from './support/docx-reference';
import { br, content, heading, HOSTILE, paragraph, RICH_CHAPTER, tab, text } from './support/fixtures';
import { generateLongBook } from './support/long-book';
import { have, run, tools } from './support/tools';

const dir = mkdtempSync(join(tmpdir(), 'quor-export-'));
afterAll(() => rmSync(dir, { recursive: true, force: true }));

async function write(name: string, blob: Blob): Promise<string> {
  const path = join(dir, name);
  writeFileSync(path, new Uint8Array(await blob.arrayBuffer()));
  return path;
}

const RICH_BOOK: EpubBook = {
  title: 'A Rich Book',
  metadata: { author: 'A. Writer', language: 'en', publisher: 'House', description: 'About', subject: 'Fiction', rights: 'All' },
  chapters: [
    { name: 'One', slug: 'one', content: RICH_CHAPTER },
    { name: 'Two', slug: 'two', content: content(paragraph([tab(), text('Short.')]), heading([text('Later')], 'h3')) },
    { name: 'Three', slug: 'three', content: null }
  ]
};

const HOSTILE_CHAPTER = content(
  heading([text(HOSTILE)], 'h2'),
  paragraph([tab(), text(HOSTILE, 3), br(), text(HOSTILE, 1)]),
  paragraph([text(HOSTILE)], 'center'),
  { ...heading([text('tag from a tampered file')]), tag: 'script><x' }
);

const HOSTILE_BOOK: EpubBook = {
  title: HOSTILE,
  metadata: { author: HOSTILE, language: 'he', publisher: HOSTILE, description: HOSTILE, subject: HOSTILE, rights: HOSTILE },
  chapters: [{ name: HOSTILE, slug: 'x', content: HOSTILE_CHAPTER }],
  identifier: `urn:uuid:${HOSTILE}`
};

/** Writes every XML entry of an archive to disk and runs xmllint over all of them. */
async function lintXmlEntries(blob: Blob, prefix: string): Promise<{ names: string[]; result: ReturnType<typeof run> }> {
  const zip = await JSZip.loadAsync(await blob.arrayBuffer());
  const names = Object.keys(zip.files).filter((n) => /\.(xml|xhtml|opf|rels)$/.test(n));
  const paths: string[] = [];
  for (const [i, name] of names.entries()) {
    const path = join(dir, `${prefix}-${i}.xml`);
    writeFileSync(path, await zip.file(name)!.async('uint8array'));
    paths.push(path);
  }
  return { names, result: run(tools.xmllint![0], ['--noout', ...paths]) };
}

describe('epubcheck', () => {
  it.runIf(have('epubcheck'))('accepts a book with chapters, headings, scene breaks, bold, italic, tabs and line breaks', async () => {
    const path = await write('rich.epub', await buildEpub(RICH_BOOK));
    const result = run(tools.epubcheck![0], [...tools.epubcheck!.slice(1), path]);
    expect(result.stdout + result.stderr).toMatch(/No errors or warnings detected/);
    expect(result.status).toBe(0);
  }, 120_000);
});

describe('xmllint', () => {
  it.runIf(have('xmllint'))('finds every XML entry of the EPUB well formed for hostile names and text', async () => {
    const { names, result } = await lintXmlEntries(await buildEpub(HOSTILE_BOOK), 'epub');
    expect(names).toEqual(['META-INF/container.xml', 'OEBPS/content.opf', 'OEBPS/toc.xhtml', 'OEBPS/text/chapter-001.xhtml']);
    expect(result.stderr).toBe('');
    expect(result.status).toBe(0);
  });

  it.runIf(have('xmllint'))('finds every XML entry of the DOCX well formed for hostile names and text', async () => {
    const { names, result } = await lintXmlEntries(await buildDocx(HOSTILE, { author: HOSTILE }, HOSTILE_BOOK.chapters), 'docx');
    expect(names).toContain('word/document.xml');
    expect(result.stderr).toBe('');
    expect(result.status).toBe(0);
  });
});

const DOCX_READER = `
import docx, json, sys
d = docx.Document(sys.argv[1])
out = []
for p in d.paragraphs:
    f = p.paragraph_format
    out.append({
        "align": None if p.alignment is None else str(p.alignment).split(".")[-1].split(" ")[0],
        "firstLine": None if f.first_line_indent is None else f.first_line_indent.twips if hasattr(f.first_line_indent, "twips") else int(f.first_line_indent / 635),
        "line": f.line_spacing, "before": f.space_before, "after": f.space_after,
        "runs": [{"text": r.text, "bold": r.bold, "italic": r.italic, "font": r.font.name, "size": None if r.font.size is None else r.font.size.pt} for r in p.runs],
    })
s = d.sections[0]
print(json.dumps({"paragraphs": out, "margins": [s.top_margin.inches, s.bottom_margin.inches, s.left_margin.inches, s.right_margin.inches]}))
`;

describe('python-docx', () => {
  it.runIf(have('pythonDocx'))('reads the alignment, indent, spacing, bold, italics, font and size of the manuscript', async () => {
    const path = await write('rich.docx', await buildDocx(RICH_BOOK.title, RICH_BOOK.metadata, RICH_BOOK.chapters.slice(0, 1)));
    const result = run(tools.pythonDocx![0], ['-c', DOCX_READER, path]);
    expect(result.stderr).toBe('');
    const read = JSON.parse(result.stdout) as { paragraphs: { align: string | null; firstLine: number | null; line: number; before: number; after: number; runs: { text: string; bold: boolean | null; italic: boolean | null; font: string | null; size: number | null }[] }[]; margins: number[] };
    expect(read.margins).toEqual([1, 1, 1, 1]);
    for (const p of read.paragraphs) expect([p.line, p.before, p.after]).toEqual([2, 0, 0]);
    // The reader shows a break as a line feed; only the page break carries no font.
    const runs = read.paragraphs.flatMap((p) => p.runs);
    expect(runs.filter((r) => r.font === null).map((r) => r.text)).toEqual(['\n']);
    for (const r of runs.filter((r) => r.font !== null)) expect([r.font, r.size]).toEqual(['Times New Roman', 12]);
    const summary = read.paragraphs.map((p) => [p.align, p.firstLine, p.runs.map((r) => `${r.text}|${r.bold ? 'b' : ''}${r.italic ? 'i' : ''}`).join(' ')]);
    expect(summary).toEqual([
      [null, null, ''],
      [null, null, ''],
      ['CENTER', null, 'A Rich Book|b'],
      ['CENTER', null, 'A. Writer|'],
      ['CENTER', null, '\n| One|b'],
      [null, null, ''],
      [null, null, 'Morning|'],
      ['LEFT', 720, 'It was | bold|b  and | slanted|i  and | both|bi .|'],
      ['LEFT', 720, 'First line| \n| second line|'],
      ['CENTER', null, '* * *|'],
      ['LEFT', 720, 'After the break.|']
    ]);
  }, 60_000);
});

const EDGE_CHAPTER = content(
  paragraph([]),
  paragraph([text('right', 8)], 'right'),
  paragraph([text('justified', 3)], 'justify'),
  paragraph([tab()]),
  { type: 'quote', children: [text('dropped')] },
  heading([]),
  heading([text('heading '), text('bold', 1)], 'h1'),
  paragraph([br(), br(), text('  spaced  ')], 'center'),
  paragraph([text('no format field'), { type: 'text', text: 'no text field' } as unknown, { type: 'text', format: 'bogus', text: 7 } as unknown]),
  paragraph([text('centred by number')], 2 as unknown as string)
);

describe('the document written as text, against the library-built one', () => {
  const long = generateLongBook().book;
  const books: [string, EpubBook][] = [
    ['a rich book', RICH_BOOK],
    ['hostile names and text', HOSTILE_BOOK],
    ['edge cases and an empty author', { title: 'Edges', metadata: { author: '' }, chapters: [{ name: 'E', slug: 'e', content: EDGE_CHAPTER }, { name: '', slug: 'n', content: null }] }],
    ['no author and no chapters', { title: 'Bare', metadata: {}, chapters: [] }],
    ['the 300,000-word benchmark book', long]
  ];

  it.runIf(have('pythonDocx'))('reads the same in python-docx: paragraphs, runs, alignment, indents, spacing, bold, italics, font and size', async () => {
    const paths: string[] = [];
    for (const [i, [, book]] of books.entries()) {
      paths.push(await write(`ours-${i}.docx`, await buildDocx(book.title, book.metadata, book.chapters)));
      paths.push(await write(`library-${i}.docx`, await buildReferenceDocx(book.title, book.metadata, book.chapters)));
    }
    const reads = readDocxFully(paths);
    for (const [i, [label]] of books.entries()) {
      // The premise: the reader saw real content, not two empty documents.
      expect(reads[2 * i + 1].paragraphs.length, label).toBeGreaterThanOrEqual(4);
      expectSameRead(reads[2 * i], reads[2 * i + 1]);
    }
    expect(reads[2 * 4].paragraphs.length).toBeGreaterThan(3000);
  }, 400_000);

  it.runIf(have('soffice', 'pdfinfo'))('lays out the benchmark book on as many pages in LibreOffice', async () => {
    const ours = await write('long-ours.docx', await buildDocx(long.title, long.metadata, long.chapters));
    const library = await write('long-library.docx', await buildReferenceDocx(long.title, long.metadata, long.chapters));
    const profile = join(dir, 'lo-profile-long');
    const convert = run(tools.soffice![0], [`-env:UserInstallation=file://${profile}`, '--headless', '--convert-to', 'pdf', '--outdir', dir, ours, library], { timeout: 900_000 });
    expect(convert.status).toBe(0);
    const pages = (pdf: string) => Number(/^Pages:\s+(\d+)$/m.exec(run(tools.pdfinfo![0], [join(dir, pdf)]).stdout)?.[1]);
    // Every chapter starts a page, so a sound layout has more pages than chapters.
    expect(pages('long-library.pdf')).toBeGreaterThan(long.chapters.length);
    expect(pages('long-ours.pdf')).toBe(pages('long-library.pdf'));
  }, 1_000_000);
});

describe('LibreOffice', () => {
  it.runIf(have('soffice', 'pdfinfo'))('converts the DOCX to a PDF with one page more than the book has chapters', async () => {
    const path = await write('pages.docx', await buildDocx(RICH_BOOK.title, RICH_BOOK.metadata, RICH_BOOK.chapters));
    const profile = join(dir, 'lo-profile');
    const convert = run(tools.soffice![0], [`-env:UserInstallation=file://${profile}`, '--headless', '--convert-to', 'pdf', '--outdir', dir, path], { timeout: 180_000 });
    expect(convert.status).toBe(0);
    const info = run(tools.pdfinfo![0], [join(dir, 'pages.pdf')]);
    expect(info.stdout).toMatch(new RegExp(`^Pages:\\s+${RICH_BOOK.chapters.length + 1}$`, 'm'));
  }, 200_000);
});

describe('unzip', () => {
  it.runIf(have('unzip'))('lists the workspace archive in tree order and its manifest parses', async () => {
    const tree = {
      name: 'My Workspace',
      series: [
        { name: 'S1', slug: 's1', books: [{ name: 'B', slug: 'b', chapters: [{ name: 'C1', slug: 'c1' }, { name: 'C2', slug: 'c2' }] }] },
        { name: 'S2', slug: 's2', books: [{ name: 'B', slug: 'b', chapters: [{ name: 'C1', slug: 'c1' }] }] }
      ]
    };
    const path = await write('workspace.zip', await buildWorkspaceZip(tree, (_s, _b, c) => ({ slug: c, content: RICH_CHAPTER })));
    expect(run(tools.unzip![0], ['-tq', path]).status).toBe(0);
    const listing = run(tools.unzip![0], ['-Z1', path]).stdout.trim().split('\n');
    expect(listing).toEqual(['s1/', 's1/b/', 's1/b/c1.txt', 's1/b/c2.txt', 's2/', 's2/b/', 's2/b/c1.txt', 'manifest.json']);
    const manifest = JSON.parse(run(tools.unzip![0], ['-p', path, 'manifest.json']).stdout);
    expect(manifest).toEqual(tree);
    expect(run(tools.unzip![0], ['-p', path, 's2/b/c1.txt']).stdout).toBe('Morning\n\tIt was bold and slanted and both.\nFirst line\nsecond line\n* * *\n\tAfter the break.');
  });

  it.runIf(have('unzip'))('extracts a workspace whose series and chapter names are 2,000 characters long', async () => {
    const name = 'Долгая дорога '.repeat(143);
    const chapters = [{ name, slug: slugify(name) }, { name, slug: `${slugify(name)}-2` }];
    const tree = { name: 'W', series: [{ name, slug: slugify(name), books: [{ name: 'B', slug: 'b', chapters }] }] };
    const path = await write('long-names.zip', await buildWorkspaceZip(tree, (_s, _b, c) => ({ slug: c, content: content(paragraph([text(c.slice(-2))])) })));
    const out = join(dir, 'long-names');
    const unpacked = run(tools.unzip![0], ['-q', path, '-d', out]);
    expect(unpacked.stderr).toBe('');
    expect(unpacked.status).toBe(0);
    const [series] = readdirSync(out).filter((n) => n !== 'manifest.json');
    const files = readdirSync(join(out, series, 'b')).sort();
    expect(files.map((f) => f.slice(-6))).toEqual(['~1.txt', '~2.txt']);
    // Each chapter's file holds the end of its own slug.
    expect(files.map((f) => readFileSync(join(out, series, 'b', f), 'utf8'))).toEqual(['га', '-2']);
  });
});
