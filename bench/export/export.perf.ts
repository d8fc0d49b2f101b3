/**
 * Export and import of a long book against pandoc doing the same work on the
 * same text, in the same run. Prints times and ratios (ours / pandoc).
 */
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Window } from 'happy-dom';
import { afterAll, beforeAll, it } from 'vitest';
import { buildDocx } from '../../ui/export/docx';
import { buildEpub } from '../../ui/export/epub';
import { importEpubInto } from '../../ui/export/import-epub';
import { generateLongBook, LONG_BOOK_CHAPTERS, LONG_BOOK_WORDS } from '../../tests/ui/export/support/long-book';
import { startBridge, type Bridge } from '../../tests/ui/support/bridge';

const RUNS = 3;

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
let bridge: Bridge | undefined;
const domWindow = new Window();
(globalThis as { DOMParser?: unknown }).DOMParser = domWindow.DOMParser;

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), 'quor-export-bench-'));
  bridge = await startBridge({ logDir: join(folder, 'logs') });
});
afterAll(async () => {
  await bridge?.stop();
  await domWindow.happyDOM.close();
  rmSync(folder, { recursive: true, force: true });
});

const row = (label: string, ours: number, theirs: number | null) =>
  console.log(
    `${label.padEnd(22)} ours ${ours.toFixed(0).padStart(6)} ms` +
      (theirs === null ? '' : `   pandoc ${theirs.toFixed(0).padStart(6)} ms   ratio ${(ours / theirs).toFixed(2)}`)
  );

it('exports and imports a book of 100 chapters and 300,000 words', async () => {
  const { book, markdown } = generateLongBook();
  const mdPath = join(folder, 'book.md');
  const epubPath = join(folder, 'book.epub');
  writeFileSync(mdPath, markdown);
  if (!hasPandoc) console.log('pandoc is not installed: ratios are left out (tools/setup.sh installs it)');

  console.log(`\nexport and import: ${LONG_BOOK_CHAPTERS} chapters, ${LONG_BOOK_WORDS} words, median of ${RUNS} runs`);
  let epubBytes = new Uint8Array();
  const epub = await median(async () => (epubBytes = new Uint8Array(await (await buildEpub(book)).arrayBuffer())));
  writeFileSync(epubPath, epubBytes);
  const pandocEpub = hasPandoc ? await median(async () => pandoc([mdPath, '-o', join(folder, 'pandoc.epub')])) : null;
  row('EPUB export', epub, pandocEpub);

  const docx = await median(async () => new Uint8Array(await (await buildDocx(book.title, book.metadata, book.chapters)).arrayBuffer()));
  const pandocDocx = hasPandoc ? await median(async () => pandoc([mdPath, '-o', join(folder, 'pandoc.docx')])) : null;
  row('DOCX export', docx, pandocDocx);

  let n = 0;
  const bytes = new Uint8Array(readFileSync(epubPath));
  const imported = await median(() => importEpubInto(bytes, join(folder, `import-${(n += 1)}.quor`)));
  const pandocRead = hasPandoc ? await median(async () => pandoc([epubPath, '-t', 'markdown', '-o', join(folder, 'read.md')])) : null;
  row('EPUB import', imported, pandocRead);
  console.log('(import: into a new workspace file through the host bridge, XHTML parsed with happy-dom; pandoc: EPUB to Markdown)\n');
});
