import { describe, expect, it } from 'vitest';
import { getMetadata, listChapterHistory, snapshotChapter } from '../../../ui/data/chapters';
import { dbQuery, exportDatabase } from '../../../ui/data/commands';
import { runExclusive } from '../../../ui/data/serial';
import { addBook, addChapter, addSeries, createWorkspace, deleteSeries, loadWorkspaceTree, moveSeries } from '../../../ui/data/tree';
import type { ChapterContent } from '../../../ui/data/types';
import { workspaceApi } from '../../../ui/data/workspace';
import { newWorkspacePath, useHost } from './support';

const log = useHost();
const { saveChapterContent, setMetadata } = workspaceApi;

const ADDRESS = ['series-1', 'book-1', 'chapter-1'] as const;
const SAVED: ChapterContent = {
  root: {
    children: [
      {
        children: [{ detail: 0, format: 0, mode: 'normal', style: '', text: 'queued text', type: 'text', version: 1 }],
        direction: null,
        format: '',
        indent: 0,
        type: 'paragraph',
        version: 1,
        textFormat: 0,
        textStyle: ''
      }
    ],
    direction: null,
    format: '',
    indent: 0,
    type: 'root',
    version: 1
  }
};

/** Operations a page may start without waiting, several of them inserting and reading `lastInsertRowid`. */
const BURST: (() => Promise<unknown>)[] = [
  () => addSeries('Alpha'),
  () => snapshotChapter(...ADDRESS),
  () => addBook('series-1', 'Second'),
  () => setMetadata('settings', '{"editorFontSize":20}'),
  () => addBook('missing', 'Never'),
  () => saveChapterContent(...ADDRESS, SAVED),
  () => addSeries('Beta'),
  () => addChapter('alpha', 'book-1', 'Extra'),
  () => snapshotChapter(...ADDRESS),
  () => moveSeries('beta', -1),
  () => deleteSeries('series-1'),
  () => addSeries('Gamma')
];

async function runOneByOne(): Promise<PromiseSettledResult<unknown>[]> {
  const results: PromiseSettledResult<unknown>[] = [];
  for (const operation of BURST) {
    try {
      results.push({ status: 'fulfilled', value: await operation() });
    } catch (reason) {
      results.push({ status: 'rejected', reason });
    }
  }
  return results;
}

describe('operations started without waiting', () => {
  it('send exactly the commands of running them one by one, in the order they were called', async () => {
    await createWorkspace(newWorkspacePath('one-by-one'));
    log.clear();
    const expectedResults = await runOneByOne();
    const expectedCommands = log.lines();
    const expectedTree = await loadWorkspaceTree();

    await createWorkspace(newWorkspacePath('burst'));
    log.clear();
    const results = await Promise.allSettled(BURST.map((operation) => operation()));
    expect(log.lines()).toEqual(expectedCommands);
    expect(results).toEqual(expectedResults);
    expect(results[4]).toEqual({ status: 'rejected', reason: new Error("series 'missing' not found") });
    expect(await loadWorkspaceTree()).toEqual(expectedTree);
  });

  it('give every default book and chapter the parent that was just inserted', async () => {
    await createWorkspace(newWorkspacePath());
    await Promise.all([
      addSeries('A'),
      setMetadata('k', 'v'),
      addSeries('B'),
      snapshotChapter(...ADDRESS),
      addBook('series-1', 'C'),
      // Changed text, so the second snapshot is an insert too.
      saveChapterContent(...ADDRESS, SAVED),
      snapshotChapter(...ADDRESS),
      addSeries('D')
    ]);
    // Each series has one "Book 1" and each book has one chapter at position 0, whatever was inserted alongside.
    expect(await dbQuery("SELECT s.slug, COUNT(b.id) FROM series s LEFT JOIN books b ON b.series_id = s.id AND b.slug = 'book-1' GROUP BY s.id ORDER BY s.position")).toEqual([
      ['series-1', 1],
      ['a', 1],
      ['b', 1],
      ['d', 1]
    ]);
    expect(await dbQuery('SELECT b.slug, COUNT(c.id) FROM books b LEFT JOIN chapters c ON c.book_id = b.id GROUP BY b.id HAVING COUNT(c.id) != 1')).toEqual([]);
    expect(await listChapterHistory(...ADDRESS)).toHaveLength(2);
    expect(await getMetadata('k')).toBe('v');
  });

  it('send the first command of an operation before the caller goes on', async () => {
    // The window saves the chapter without waiting and then exports the file: the save must come first.
    await createWorkspace(newWorkspacePath());
    log.clear();
    const saved = saveChapterContent(...ADDRESS, SAVED);
    const exported = exportDatabase();
    await saved;
    const bytes = await exported;
    expect(log.sent.map((c) => c.command)).toEqual(['db_run', 'db_export']);
    expect(Buffer.from(bytes).includes('queued text')).toBe(true);
  });

  it('start the next queued operation after one that threw', async () => {
    const order: string[] = [];
    const failing = runExclusive(async () => {
      order.push('first');
      throw new Error('boom');
    });
    const next = runExclusive(async () => {
      order.push('second');
      return 2;
    });
    await expect(failing).rejects.toThrow('boom');
    await expect(next).resolves.toBe(2);
    expect(order).toEqual(['first', 'second']);
  });
});
