import JSZip from 'jszip';
import { describe, expect, it } from 'vitest';
import type { WorkspaceTree } from '../../../ui/data/types';
import { buildWorkspaceZip, editorStateToPlainText, MAX_SEGMENT_BYTES, type ChapterLookup } from '../../../ui/export/zip';
import { br, content, heading, paragraph, RICH_CHAPTER, tab, text } from './support/fixtures';

const NEW_WORKSPACE: WorkspaceTree = {
  name: 'New Workspace',
  series: [{ name: 'Series 1', slug: 'series-1', books: [{ name: 'Book 1', slug: 'book-1', chapters: [{ name: 'Chapter 1', slug: 'chapter-1' }] }] }]
};

const nullLookup: ChapterLookup = (_s, _b, chapterSlug) => ({ slug: chapterSlug, content: null });

async function unpack(blob: Blob) {
  const zip = await JSZip.loadAsync(await blob.arrayBuffer());
  return { zip, names: Object.keys(zip.files), read: (name: string) => zip.file(name)!.async('string') };
}

describe('editorStateToPlainText', () => {
  it.each([
    ['null content', null, ''],
    ['content without root', { nope: true }, ''],
    ['three paragraphs, the middle one empty', content(paragraph([text('a')]), paragraph([]), paragraph([text('c')])), 'a\n\nc'],
    ['a paragraph that begins with a tab', content(paragraph([tab(), text('x')])), '\tx'],
    ['a line break between the words of a paragraph', content(paragraph([text('First line'), br(), text('second line')])), 'First line\nsecond line'],
    ['line breaks at the start, in a row and at the end', content(paragraph([br(), text('a'), br(), br(), text('b'), br()]), paragraph([text('c')])), '\na\n\nb\n\nc'],
    ['the rich chapter', RICH_CHAPTER, 'Morning\n\tIt was bold and slanted and both.\nFirst line\nsecond line\n* * *\n\tAfter the break.'],
    ['a heading', content(heading([text('H')], 'h3')), 'H']
  ])('%s', (_, state, expected) => {
    expect(editorStateToPlainText(state)).toBe(expected);
  });

  it('walks content nested far deeper than the call stack', () => {
    let node: object = text('deep');
    for (let i = 0; i < 200_000; i += 1) node = { type: 'paragraph', children: [node] };
    expect(editorStateToPlainText({ root: { type: 'root', children: [node] } })).toBe('\n'.repeat(199_999) + 'deep');
  });
});

describe('buildWorkspaceZip', () => {
  it('gives a new workspace its two folders, the chapter file and the manifest, in that order', async () => {
    const blob = await buildWorkspaceZip(NEW_WORKSPACE, nullLookup);
    expect(blob.type).toBe('application/zip');
    const { names, read } = await unpack(blob);
    expect(names).toEqual(['series-1/', 'series-1/book-1/', 'series-1/book-1/chapter-1.txt', 'manifest.json']);
    expect(await read('series-1/book-1/chapter-1.txt')).toBe('');
    expect(await read('manifest.json')).toBe(
      [
        '{',
        '  "name": "New Workspace",',
        '  "series": [',
        '    {',
        '      "name": "Series 1",',
        '      "slug": "series-1",',
        '      "books": [',
        '        {',
        '          "name": "Book 1",',
        '          "slug": "book-1",',
        '          "chapters": [',
        '            {',
        '              "name": "Chapter 1",',
        '              "slug": "chapter-1"',
        '            }',
        '          ]',
        '        }',
        '      ]',
        '    }',
        '  ]',
        '}'
      ].join('\n')
    );
  });

  it('writes only the manifest for a workspace without series', async () => {
    const { names, read } = await unpack(await buildWorkspaceZip({ name: 'W', series: [] }, nullLookup));
    expect(names).toEqual(['manifest.json']);
    expect(await read('manifest.json')).toBe('{\n  "name": "W",\n  "series": []\n}');
  });

  it('keeps chapters that share a slug apart by folder, lists empty books only in the manifest, and writes UTF-8 text', async () => {
    const tree: WorkspaceTree = {
      name: 'Ω "quoted"',
      series: [
        {
          name: 'S',
          slug: 's',
          books: [
            { name: 'A', slug: 'a', chapters: [{ name: 'One', slug: 'one' }] },
            { name: 'B', slug: 'b', chapters: [{ name: 'One', slug: 'one' }] },
            { name: 'Empty', slug: 'empty', chapters: [] }
          ]
        },
        { name: 'No books', slug: 'no-books', books: [] }
      ]
    };
    const bodies: Record<string, unknown> = {
      's/a/one': content(paragraph([text('Ä ω \u{1f600}')])),
      's/b/one': content(paragraph([text('second')]))
    };
    const { zip, names, read } = await unpack(
      await buildWorkspaceZip(tree, (s, b, c) => ({ slug: c, content: bodies[`${s}/${b}/${c}`] ?? null }))
    );
    expect(names).toEqual(['s/', 's/a/', 's/a/one.txt', 's/b/', 's/b/one.txt', 'manifest.json']);
    const raw = await zip.file('s/a/one.txt')!.async('uint8array');
    expect(Array.from(raw.slice(0, 2))).toEqual([0xc3, 0x84]);
    expect(await read('s/b/one.txt')).toBe('second');
    const manifest = JSON.parse(await read('manifest.json'));
    expect(manifest.name).toBe('Ω "quoted"');
    expect(manifest.series[0].books[2]).toEqual({ name: 'Empty', slug: 'empty', chapters: [] });
    expect(manifest.series[1]).toEqual({ name: 'No books', slug: 'no-books', books: [] });
  });

  it('keeps every entry inside the archive for slugs from a tampered file', async () => {
    const tree: WorkspaceTree = {
      name: 'W',
      series: [{ name: 'S', slug: '..', books: [{ name: 'B', slug: 'x/../../etc', chapters: [{ name: 'C', slug: '..\\..\\evil' }, { name: 'D', slug: '' }] }] }]
    };
    const { names, read } = await unpack(await buildWorkspaceZip(tree, nullLookup));
    const files = names.filter((n) => !n.endsWith('/'));
    expect(files).toEqual(['_../x_.._.._etc/.._.._evil.txt', '_../x_.._.._etc/_.txt', 'manifest.json']);
    for (const name of names) {
      expect(name.split('/').filter((part) => part === '..' || part === '.')).toEqual([]);
      expect(name).not.toMatch(/^\/|\\/);
    }
    // The manifest still records the slugs as stored.
    expect(JSON.parse(await read('manifest.json')).series[0].slug).toBe('..');
  });

  it('keeps every name within 255 bytes, apart from its siblings and led by its slug, and the manifest as stored', async () => {
    const long = 'x'.repeat(300);
    const wide = 'é'.repeat(200);
    const tree: WorkspaceTree = {
      name: 'W',
      series: [
        {
          name: 'S',
          slug: wide,
          books: [
            {
              name: 'B',
              slug: 'b',
              chapters: [
                { name: 'C', slug: long },
                { name: 'C', slug: `${long}-2` },
                { name: 'Short', slug: 'short' },
                { name: 'Fits', slug: 'f'.repeat(MAX_SEGMENT_BYTES - 4) }
              ]
            }
          ]
        }
      ]
    };
    const { names, read } = await unpack(await buildWorkspaceZip(tree, nullLookup));
    // "é" takes two bytes; the folder keeps as many whole ones as fit before "~1".
    const folder = `${'é'.repeat(126)}~1`;
    expect(names).toEqual([
      `${folder}/`,
      `${folder}/b/`,
      `${folder}/b/${'x'.repeat(249)}~1.txt`,
      `${folder}/b/${'x'.repeat(249)}~2.txt`,
      `${folder}/b/short.txt`,
      `${folder}/b/${'f'.repeat(MAX_SEGMENT_BYTES - 4)}.txt`,
      'manifest.json'
    ]);
    for (const name of names) {
      for (const segment of name.split('/')) expect(new TextEncoder().encode(segment).length).toBeLessThanOrEqual(MAX_SEGMENT_BYTES);
    }
    const manifest = JSON.parse(await read('manifest.json'));
    expect([manifest.series[0].slug, manifest.series[0].books[0].chapters.map((c: { slug: string }) => c.slug)]).toEqual([
      wide,
      [long, `${long}-2`, 'short', 'f'.repeat(MAX_SEGMENT_BYTES - 4)]
    ]);
  });

  it('keeps a "~" of a tampered slug out of the names, where it marks a shortened one', async () => {
    const tree: WorkspaceTree = { name: 'W', series: [{ name: 'S', slug: 'a~1', books: [{ name: 'B', slug: 'b', chapters: [{ name: 'C', slug: 'c' }] }] }] };
    const { names } = await unpack(await buildWorkspaceZip(tree, nullLookup));
    expect(names[0]).toBe('a_1/');
  });

  it('writes valid UTF-8 for text with an unpaired surrogate, as packed in the web view', async () => {
    // The web view has no Buffer, so the archive library encodes strings itself.
    const support = JSZip.support as { nodebuffer: boolean };
    const nodebuffer = support.nodebuffer;
    support.nodebuffer = false;
    let blob: Blob;
    try {
      blob = await buildWorkspaceZip(NEW_WORKSPACE, (_s, _b, c) => ({
        slug: c,
        content: content(paragraph([text('a\ud800b \udc00 \u{1f600}')]))
      }));
    } finally {
      support.nodebuffer = nodebuffer;
    }
    const { zip } = await unpack(blob);
    const raw = await zip.file('series-1/book-1/chapter-1.txt')!.async('uint8array');
    expect(new TextDecoder('utf-8', { fatal: true }).decode(raw)).toBe('a\ufffdb \ufffd \u{1f600}');
  });
});
