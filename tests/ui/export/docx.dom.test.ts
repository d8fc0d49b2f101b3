import JSZip from 'jszip';
import { describe, expect, it } from 'vitest';
import { buildDocx } from '../../../ui/export/docx';
import { br, content, heading, paragraph, RICH_CHAPTER, tab, text } from './support/fixtures';


interface RunView {
  text: string;
  pageBreak: boolean;
  lineBreak: boolean;
  bold?: boolean;
  italics?: boolean;
  font?: string | null;
  size?: string | null;
}
interface ParagraphView {
  align: string | null;
  firstLine: string | null;
  spacing: string;
  runs: RunView[];
}

function flag(props: Element | undefined, name: string): boolean | undefined {
  const el = props?.getElementsByTagName(`w:${name}`)[0];
  if (!el) return undefined;
  const val = el.getAttribute('w:val');
  return val === null || val === 'true' || val === '1';
}

function attr(parent: Element | undefined, name: string, key: string): string | null {
  const el = parent?.getElementsByTagName(`w:${name}`)[0];
  return el ? el.getAttribute(`w:${key}`) : null;
}

/** The body paragraphs of a packed document, reduced to what the manuscript layout fixes. */
async function paragraphsOf(blob: Blob): Promise<ParagraphView[]> {
  const zip = await JSZip.loadAsync(await blob.arrayBuffer());
  const xml = await zip.file('word/document.xml')!.async('string');
  const doc = new DOMParser().parseFromString(xml, 'application/xml');
  return Array.from(doc.getElementsByTagName('w:p')).map((p) => {
    const pPr = Array.from(p.children).find((c) => c.localName === 'pPr');
    const spacing = pPr?.getElementsByTagName('w:spacing')[0];
    return {
      align: attr(pPr, 'jc', 'val'),
      firstLine: attr(pPr, 'ind', 'firstLine'),
      spacing: ['line', 'before', 'after', 'lineRule'].map((k) => spacing?.getAttribute(`w:${k}`)).join(' '),
      runs: Array.from(p.getElementsByTagName('w:r')).map((r) => {
        const rPr = Array.from(r.children).find((c) => c.localName === 'rPr');
        const brEl = r.getElementsByTagName('w:br')[0];
        return {
          text: Array.from(r.getElementsByTagName('w:t')).map((t) => t.textContent).join(''),
          pageBreak: brEl?.getAttribute('w:type') === 'page',
          lineBreak: !!brEl && brEl.getAttribute('w:type') === null,
          bold: flag(rPr, 'b'),
          italics: flag(rPr, 'i'),
          font: attr(rPr, 'rFonts', 'ascii'),
          size: attr(rPr, 'sz', 'val')
        };
      })
    };
  });
}

const SPACING = '480 0 0 auto';
const blank = { align: null, firstLine: null, spacing: SPACING, runs: [] };
const run = (t: string, bold: boolean | undefined, italics: boolean | undefined) => ({
  text: t,
  pageBreak: false,
  lineBreak: false,
  bold,
  italics,
  font: 'Times New Roman',
  size: '24'
});
const chapterHeading = (name: string) => ({
  align: 'center',
  firstLine: null,
  spacing: SPACING,
  runs: [{ text: '', pageBreak: true, lineBreak: false, bold: undefined, italics: undefined, font: null, size: null }, run(name, true, undefined)]
});
const titlePage = (title: string, author: string) => [
  blank,
  blank,
  { align: 'center', firstLine: null, spacing: SPACING, runs: [run(title, true, undefined)] },
  { align: 'center', firstLine: null, spacing: SPACING, runs: [run(author, undefined, undefined)] }
];

describe('buildDocx', () => {
  it('lays out the title page and a rich chapter as a manuscript', async () => {
    const blob = await buildDocx('The Book', { author: 'A. Writer', publisher: 'Zqx Press', rights: 'Secret rights' }, [
      { name: 'One', slug: 'one', content: RICH_CHAPTER }
    ]);
    expect(blob.type).toBe('application/vnd.openxmlformats-officedocument.wordprocessingml.document');
    const body = { firstLine: '720', spacing: SPACING, align: 'left' };
    expect(await paragraphsOf(blob)).toEqual([
      ...titlePage('The Book', 'A. Writer'),
      chapterHeading('One'),
      blank,
      { align: null, firstLine: null, spacing: SPACING, runs: [run('Morning', false, false)] },
      { ...body, runs: [run('It was ', false, false), run('bold', true, false), run(' and ', false, false), run('slanted', false, true), run(' and ', false, false), run('both', true, true), run('.', false, false)] },
      {
        ...body,
        runs: [run('First line', false, false), { text: '', pageBreak: false, lineBreak: true, bold: undefined, italics: undefined, font: 'Times New Roman', size: '24' }, run('second line', false, false)]
      },
      { align: 'center', firstLine: null, spacing: SPACING, runs: [run('* * *', false, false)] },
      { ...body, runs: [run('After the break.', false, false)] }
    ]);
  });

  it('gives a book without chapters only the title page, and an empty author an empty run', async () => {
    expect(await paragraphsOf(await buildDocx('T', { author: '' }, []))).toEqual(titlePage('T', ''));
    expect(await paragraphsOf(await buildDocx('T', {}, []))).toEqual(titlePage('T', 'Unknown'));
  });

  it('keeps empty paragraphs, left-aligns right-aligned ones and drops tabs and unknown blocks', async () => {
    const chapter = content(
      paragraph([]),
      paragraph([text('r', 8)], 'right'),
      paragraph([tab()]),
      paragraph([tab(), text('After'), tab(), text('tabbed')]),
      { type: 'quote', children: [text('q')] },
      heading([])
    );
    const paragraphs = (await paragraphsOf(await buildDocx('T', {}, [{ name: 'C', slug: 'c', content: chapter }, { name: 'Null', slug: 'n', content: null }]))).slice(4);
    const body = { align: 'left', firstLine: '720', spacing: SPACING };
    expect(paragraphs).toEqual([
      chapterHeading('C'),
      blank,
      { ...body, runs: [] },
      { ...body, runs: [run('r', false, false)] },
      { ...body, runs: [] },
      { ...body, runs: [run('After', false, false), run('tabbed', false, false)] },
      { align: null, firstLine: null, spacing: SPACING, runs: [] },
      chapterHeading('Null'),
      blank
    ]);
  });

  it('sets one-inch margins and leaves the other metadata out of the package', async () => {
    const blob = await buildDocx('T', { author: 'A', publisher: 'Zqx Press', description: 'Zqx description', subject: 'Zqx subject', rights: 'Zqx rights', language: 'zqx-lang' }, []);
    const zip = await JSZip.loadAsync(await blob.arrayBuffer());
    const document = await zip.file('word/document.xml')!.async('string');
    expect(document).toMatch(/<w:pgMar w:top="1440" w:right="1440" w:bottom="1440" w:left="1440"/);
    for (const name of Object.keys(zip.files)) {
      const body = await zip.file(name)?.async('string');
      expect([name, body ?? '']).not.toEqual([name, expect.stringMatching(/Zqx|zqx-lang/)]);
    }
  });
});
