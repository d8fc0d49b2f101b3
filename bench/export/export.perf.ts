/**
 * Export of a long book against pandoc doing the same work on the
 * same text, in the same run. Prints times and ratios (ours / pandoc).
 * The EPUB import has a benchmark of its own, in bench/import.
 */
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, it } from 'vitest';
import { buildDocx } from '../../ui/export/docx';
import { buildEpub, type EpubBook } from '../../ui/export/epub';

const CHAPTERS = 100;
const WORDS = 300_000;
const PARAGRAPH_WORDS = 100;
const RUNS = 3;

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

/** The book as stored content and the same text as Markdown. */
function generateBook(): { book: EpubBook; markdown: string } {
  let seed = 7;
  const word = () => VOCABULARY[(seed = (seed * 1103515245 + 12345) % 2147483648) % VOCABULARY.length];
  const words = (n: number) => Array.from({ length: n }, word).join(' ');
  const perChapter = WORDS / CHAPTERS;
  const chapters: EpubBook['chapters'] = [];
  const md: string[] = ['---', 'title: Benchmark Book', 'author: Bench Writer', 'lang: en', '---', ''];
  for (let c = 0; c < CHAPTERS; c += 1) {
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

async function median(work: () => Promise<unknown>): Promise<number> {
  const times: number[] = [];
  for (let i = 0; i < RUNS; i += 1) {
    const start = performance.now();
    await work();
    times.push(performance.now() - start);
  }
  return times.sort((x, y) => x - y)[Math.floor(RUNS / 2)];
}

function pandoc(args: string[]): void {
  const result = spawnSync('pandoc', args, { encoding: 'utf8' });
  if (result.status !== 0) throw new Error(`pandoc ${args.join(' ')}: ${result.stderr}`);
}

const hasPandoc = spawnSync('pandoc', ['--version']).status === 0;
let folder: string;

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), 'quor-export-bench-'));
});
afterAll(async () => {
  rmSync(folder, { recursive: true, force: true });
});

const row = (label: string, ours: number, theirs: number | null) =>
  console.log(
    `${label.padEnd(22)} ours ${ours.toFixed(0).padStart(6)} ms` +
      (theirs === null ? '' : `   pandoc ${theirs.toFixed(0).padStart(6)} ms   ratio ${(ours / theirs).toFixed(2)}`)
  );

it('exports a book of 100 chapters and 300,000 words', async () => {
  const { book, markdown } = generateBook();
  const mdPath = join(folder, 'book.md');
  const epubPath = join(folder, 'book.epub');
  writeFileSync(mdPath, markdown);
  if (!hasPandoc) console.log('pandoc is not installed: ratios are left out (tools/setup.sh installs it)');

  console.log(`\nexport: ${CHAPTERS} chapters, ${WORDS} words, median of ${RUNS} runs`);
  let epubBytes = new Uint8Array();
  const epub = await median(async () => (epubBytes = new Uint8Array(await (await buildEpub(book)).arrayBuffer())));
  writeFileSync(epubPath, epubBytes);
  const pandocEpub = hasPandoc ? await median(async () => pandoc([mdPath, '-o', join(folder, 'pandoc.epub')])) : null;
  row('EPUB export', epub, pandocEpub);

  const docx = await median(async () => new Uint8Array(await (await buildDocx(book.title, book.metadata, book.chapters)).arrayBuffer()));
  const pandocDocx = hasPandoc ? await median(async () => pandoc([mdPath, '-o', join(folder, 'pandoc.docx')])) : null;
  row('DOCX export', docx, pandocDocx);
});
