/**
 * The long book the export benchmarks and the DOCX comparison share: 100 chapters of
 * 300,000 words in paragraphs of 100 words, with a heading every ten paragraphs, a centred
 * scene break between, and a bold and an italic run in every paragraph. Generated from a
 * fixed seed, so every run sees the same text.
 */
import type { EpubBook } from '../../../../ui/export/epub';

export const LONG_BOOK_CHAPTERS = 100;
export const LONG_BOOK_WORDS = 300_000;
const PARAGRAPH_WORDS = 100;

const VOCABULARY = 'the of and a to in he was that it his her with as had for she at on but by from they which were said old light river house night'.split(' ');

const leaf = (text: string, format = 0) => ({ detail: 0, format, mode: 'normal', style: '', text, type: 'text', version: 1 });
const block = (type: string, children: unknown[], format = '') => ({
  children,
  direction: null,
  format,
  indent: 0,
  type,
  version: 1,
  ...(type === 'heading' ? { tag: 'h2' } : { textFormat: 0, textStyle: '' })
});

/** The book as stored content, and the same text as Markdown for pandoc. */
export function generateLongBook(): { book: EpubBook; markdown: string } {
  let seed = 7;
  const word = () => VOCABULARY[(seed = (seed * 1103515245 + 12345) % 2147483648) % VOCABULARY.length];
  const words = (n: number) => Array.from({ length: n }, word).join(' ');
  const perChapter = LONG_BOOK_WORDS / LONG_BOOK_CHAPTERS;
  const chapters: EpubBook['chapters'] = [];
  const md: string[] = ['---', 'title: Benchmark Book', 'author: Bench Writer', 'lang: en', '---', ''];
  for (let c = 0; c < LONG_BOOK_CHAPTERS; c += 1) {
    const name = `Chapter ${c + 1}`;
    md.push(`# ${name}`, '');
    const blocks: unknown[] = [];
    let written = 0;
    for (let p = 0; written < perChapter; p += 1) {
      if (p % 10 === 0) {
        const h = words(4);
        blocks.push(block('heading', [leaf(h)]));
        md.push(`## ${h}`, '');
        written += 4;
      }
      if (p % 10 === 5) {
        blocks.push(block('paragraph', [leaf('* * *')], 'center'));
        md.push('<center>* * *</center>', '');
      }
      const [a, b, i, d] = [words(40), words(10), words(10), words(PARAGRAPH_WORDS - 60)];
      blocks.push(block('paragraph', [leaf(a + ' '), leaf(b, 1), leaf(' '), leaf(i, 2), leaf(' ' + d)]));
      md.push(`${a} **${b}** *${i}* ${d}`, '');
      written += PARAGRAPH_WORDS;
    }
    chapters.push({ name, slug: `chapter-${c + 1}`, content: { root: block('root', blocks) } });
  }
  return { book: { title: 'Benchmark Book', metadata: { author: 'Bench Writer', language: 'en' }, chapters }, markdown: md.join('\n') };
}
