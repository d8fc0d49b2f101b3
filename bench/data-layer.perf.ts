/**
 * Data layer through the real host (out/quor-bridge): open a 20,000-chapter workspace and read
 * its tree, save a 150,000-word chapter, list a chapter's history of 15 such snapshots.
 * The tree read is compared with the same query run by the sqlite3 shell on the same file.
 */
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, it } from 'vitest';
import { startBridge, type Bridge } from '../tests/ui/support/bridge';
import { listChapterHistory, saveChapterContent, snapshotChapter } from '../ui/data/chapters';
import { dbQuery, dbRun, dbRunBatch } from '../ui/data/commands';
import { openDatabase } from '../ui/data/schema';
import { WORKSPACE_TREE_QUERY, loadWorkspaceTree } from '../ui/data/tree';
import type { ChapterContent, ContentParagraphNode } from '../ui/data/types';

const SERIES = 50;
const BOOKS_PER_SERIES = 10;
const CHAPTERS_PER_BOOK = 40;
const CHAPTERS = SERIES * BOOKS_PER_SERIES * CHAPTERS_PER_BOOK;
const BIG_CHAPTER_WORDS = 150_000;
const WORDS_PER_PARAGRAPH = 100;
const RUNS = 7;

let folder = '';
let bridge: Bridge | undefined;

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), 'quor-bench-'));
  bridge = await startBridge({ logDir: folder });
});

afterAll(async () => {
  await bridge?.stop();
  rmSync(folder, { recursive: true, force: true });
});

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

async function timed(runs: number, work: () => Promise<unknown>): Promise<number> {
  const times: number[] = [];
  for (let i = 0; i < runs; i += 1) {
    const start = performance.now();
    await work();
    times.push(performance.now() - start);
  }
  return median(times);
}

function ms(value: number): string {
  return `${value.toFixed(1)} ms`;
}

function report(line: string): void {
  process.stdout.write(`[bench data-layer] ${line}\n`);
}

/** Rows inserted by recursive queries: fast to make, and positions in a shuffled-free dense order. */
function generatorStatements(): string[] {
  const upTo = (n: number) => `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${n - 1})`;
  const books = SERIES * BOOKS_PER_SERIES;
  const sample = JSON.stringify({ root: { children: [], direction: null, format: '', indent: 0, type: 'root', version: 1 } });
  return [
    "INSERT INTO workspace (id, name) VALUES (1, 'Bench')",
    `${upTo(SERIES)} INSERT INTO series (id, name, slug, position) SELECT i + 1, 'Series ' || (i + 1), 'series-' || (i + 1), i FROM n`,
    `${upTo(books)} INSERT INTO books (id, series_id, name, slug, position) SELECT i + 1, i / ${BOOKS_PER_SERIES} + 1, 'Book ' || (i % ${BOOKS_PER_SERIES} + 1), 'book-' || (i % ${BOOKS_PER_SERIES} + 1), i % ${BOOKS_PER_SERIES} FROM n`,
    `${upTo(CHAPTERS)} INSERT INTO chapters (id, book_id, name, slug, position, content) SELECT i + 1, i / ${CHAPTERS_PER_BOOK} + 1, 'Chapter ' || (i % ${CHAPTERS_PER_BOOK} + 1), 'chapter-' || (i % ${CHAPTERS_PER_BOOK} + 1), i % ${CHAPTERS_PER_BOOK}, '${sample}' FROM n`
  ];
}

function bigChapter(words: number): ChapterContent {
  const vocabulary = ['the', 'quiet', 'harbour', 'lantern', 'whispered', 'across', 'salt', 'and', 'stone', 'river'];
  const children: ContentParagraphNode[] = [];
  for (let done = 0; done < words; done += WORDS_PER_PARAGRAPH) {
    const text = Array.from({ length: WORDS_PER_PARAGRAPH }, (_, i) => vocabulary[(done + i) % vocabulary.length]).join(' ');
    children.push({
      children: [{ detail: 0, format: 0, mode: 'normal', style: '', text, type: 'text', version: 1 }],
      direction: null,
      format: '',
      indent: 0,
      type: 'paragraph',
      version: 1,
      textFormat: 0,
      textStyle: ''
    });
  }
  return { root: { children, direction: null, format: '', indent: 0, type: 'root', version: 1 } };
}

function sqliteShell(path: string, sql: string): { wall: number; query: number } {
  const start = performance.now();
  const run = spawnSync('sqlite3', [path], { input: `.timer on\n${sql.replace(/\n/g, ' ')};\n`, encoding: 'utf8', maxBuffer: 1 << 28 });
  const wall = performance.now() - start;
  if (run.status !== 0) throw new Error(`sqlite3 failed: ${run.stderr}`);
  const timer = /Run Time: real ([\d.]+)/.exec(run.stdout);
  return { wall, query: timer ? Number(timer[1]) * 1000 : Number.NaN };
}

it('opens a 20,000-chapter workspace and reads its tree', async () => {
  const path = join(folder, 'big.quor');
  await openDatabase(path);
  await dbRunBatch(generatorStatements());
  report(`generated ${SERIES} series x ${BOOKS_PER_SERIES} books x ${CHAPTERS_PER_BOOK} chapters = ${CHAPTERS} chapters, file ${(statSync(path).size / 1e6).toFixed(1)} MB`);

  const openAndRead = await timed(RUNS, async () => {
    await openDatabase(path);
    await loadWorkspaceTree();
  });
  const tree = await loadWorkspaceTree();
  const chapters = tree.series.reduce((n, s) => n + s.books.reduce((m, b) => m + b.chapters.length, 0), 0);
  if (chapters !== CHAPTERS) throw new Error(`tree holds ${chapters} chapters`);
  const readOnly = await timed(RUNS, () => loadWorkspaceTree());

  const shell = Array.from({ length: RUNS }, () => sqliteShell(path, WORKSPACE_TREE_QUERY));
  const shellWall = median(shell.map((s) => s.wall));
  const shellQuery = median(shell.map((s) => s.query));
  report(`open + migrate + tree read: ${ms(openAndRead)} (median of ${RUNS})`);
  report(`tree read alone (query through the host + build): ${ms(readOnly)}`);
  report(`sqlite3 shell, same query, same file: ${ms(shellWall)} whole process, ${ms(shellQuery)} query (its .timer)`);
  report(`ratio tree read / sqlite3 shell process: ${(readOnly / shellWall).toFixed(2)}`);
  report(`ratio tree read / sqlite3 shell query: ${(readOnly / shellQuery).toFixed(2)}`);
});

it('saves a 150,000-word chapter and lists a history of 15 snapshots of it', async () => {
  const address = ['series-1', 'book-1', 'chapter-1'] as const;
  const content = bigChapter(BIG_CHAPTER_WORDS);
  const size = JSON.stringify(content).length;
  // Vary one word per run so every save writes new text.
  const save = await timed(RUNS, async () => {
    content.root.children[0].children[0] = { detail: 0, format: 0, mode: 'normal', style: '', text: `start ${performance.now()}`, type: 'text', version: 1 };
    await saveChapterContent(...address, content);
  });
  report(`save of a ${BIG_CHAPTER_WORDS.toLocaleString('en')}-word chapter (${(size / 1e6).toFixed(2)} MB of JSON): ${ms(save)}`);

  await dbRun('DELETE FROM chapter_history');
  for (let i = 0; i < 15; i += 1) await snapshotChapter(...address);
  const list = await timed(RUNS, async () => {
    const history = await listChapterHistory(...address);
    if (history.length !== 15 || history[0].wordCount < BIG_CHAPTER_WORDS - WORDS_PER_PARAGRAPH) {
      throw new Error(`unexpected history: ${history.length} entries, ${history[0]?.wordCount} words`);
    }
  });
  const query = await timed(RUNS, () =>
    dbQuery('SELECT id, saved_at, content FROM chapter_history WHERE chapter_id = ? ORDER BY saved_at DESC, id DESC', [1])
  );
  report(`history list of 15 snapshots of that chapter (with word counts): ${ms(list)}`);
  report(`  of which the history query through the host: ${ms(query)}`);
});
