import { describe, expect, it } from 'vitest';
import { dbQuery, dbRun, invokeCommand } from '../../../ui/data/commands';
import { snapshotChapter } from '../../../ui/data/chapters';
import {
  addBook,
  addChapter,
  addSeries,
  appendChaptersSteps,
  createWorkspace,
  deleteBook,
  deleteChapter,
  deleteSeries,
  loadWorkspaceTree,
  moveBook,
  moveChapter,
  moveSeries,
  renameBook,
  renameChapter,
  renameSeries,
  renameWorkspace
} from '../../../ui/data/tree';
import type { WorkspaceTree } from '../../../ui/data/types';
import { workspaceApi } from '../../../ui/data/workspace';
import { DB_OPEN } from '../../../ui/host/commands';
import { newWorkspacePath, rejection, useHost } from './support';

const log = useHost();
const { saveChapterContent } = workspaceApi;

const SEEDED: WorkspaceTree = {
  name: 'New Workspace',
  series: [
    {
      name: 'Series 1',
      slug: 'series-1',
      books: [{ name: 'Book 1', slug: 'book-1', chapters: [{ name: 'Chapter 1', slug: 'chapter-1' }] }]
    }
  ]
};

function seriesNames(tree: WorkspaceTree): string[] {
  return tree.series.map((s) => s.name);
}
function bookNames(tree: WorkspaceTree, series = 0): string[] {
  return tree.series[series].books.map((b) => b.name);
}
function chapterNames(tree: WorkspaceTree, series = 0, book = 0): string[] {
  return tree.series[series].books[book].chapters.map((c) => c.name);
}

/** Every sibling group's positions, which must read 0, 1, 2, ... in order. */
async function positionGroups(): Promise<number[][]> {
  const groups: number[][] = [];
  const collect = async (sql: string) => {
    const byParent = new Map<unknown, number[]>();
    for (const [parent, position] of await dbQuery(sql)) {
      byParent.set(parent, [...(byParent.get(parent) ?? []), position as number]);
    }
    groups.push(...byParent.values());
  };
  await collect('SELECT 0, position FROM series ORDER BY position');
  await collect('SELECT series_id, position FROM books ORDER BY series_id, position');
  await collect('SELECT book_id, position FROM chapters ORDER BY book_id, position');
  return groups;
}

async function expectDensePositions(): Promise<void> {
  for (const group of await positionGroups()) expect(group).toEqual(group.map((_, i) => i));
}

describe('createWorkspace', () => {
  it('seeds a new file in the fixed order and answers the seeded tree', async () => {
    const path = newWorkspacePath();
    log.clear();
    expect(await createWorkspace(path)).toEqual(SEEDED);
    expect(log.lines().slice(6)).toEqual([
      'db_query: SELECT name FROM workspace WHERE id = 1 []',
      'db_run: INSERT INTO workspace (id, name) VALUES (1, ?) ["New Workspace"]',
      'db_run: INSERT INTO series (name, slug, position) VALUES (?, ?, 0) ["Series 1","series-1"]',
      'db_last_insert_rowid',
      'db_run: INSERT INTO books (series_id, name, slug, position) VALUES (?, ?, ?, 0) [1,"Book 1","book-1"]',
      'db_last_insert_rowid',
      'db_run: INSERT INTO chapters (book_id, name, slug, position) VALUES (?, ?, ?, 0) [1,"Chapter 1","chapter-1"]',
      expect.stringMatching(/^db_query: SELECT w\.name/)
    ]);
    expect(log.lines()[0]).toBe('db_open');
    expect(await dbQuery('SELECT content FROM chapters')).toEqual([['null']]);
  });

  it('inserts nothing into a file that holds a workspace and answers its tree', async () => {
    const path = newWorkspacePath();
    await createWorkspace(path);
    await renameWorkspace('Mine');
    log.clear();
    const tree = await createWorkspace(path);
    expect(tree).toEqual({ ...SEEDED, name: 'Mine' });
    expect(log.sent.filter((c) => c.command === 'db_run')).toEqual([]);
  });
});

describe('loadWorkspaceTree', () => {
  it('answers an empty name and no series for a file without a workspace row', async () => {
    await invokeCommand(DB_OPEN, { path: newWorkspacePath() });
    await dbRun('CREATE TABLE workspace (id INTEGER PRIMARY KEY, name TEXT)');
    await dbRun('CREATE TABLE series (id INTEGER PRIMARY KEY, name TEXT, slug TEXT, position INTEGER)');
    await dbRun('CREATE TABLE books (id INTEGER PRIMARY KEY, series_id INTEGER, name TEXT, slug TEXT, position INTEGER)');
    await dbRun('CREATE TABLE chapters (id INTEGER PRIMARY KEY, book_id INTEGER, name TEXT, slug TEXT, position INTEGER)');
    expect(await loadWorkspaceTree()).toEqual({ name: '', series: [] });
  });

  it('lists series, books and chapters by position, with empty books and series kept', async () => {
    await createWorkspace(newWorkspacePath());
    await addSeries('Second');
    await addBook('series-1', 'Empty');
    await deleteChapter('series-1', 'empty', 'chapter-1');
    await deleteBook('second', 'book-1');
    await moveSeries('second', -1);
    const tree = await loadWorkspaceTree();
    expect(tree.series.map((s) => [s.slug, s.books.map((b) => [b.slug, b.chapters.length])])).toEqual([
      ['second', []],
      ['series-1', [['book-1', 1], ['empty', 0]]]
    ]);
  });

  it('rejects with the host text when no workspace is open', async () => {
    await rejection(invokeCommand(DB_OPEN, { path: '/nonexistent-quor-folder/x.quor' }));
    expect(await rejection(loadWorkspaceTree())).toBe('no database open');
    expect(await rejection(addSeries('X'))).toBe('no database open');
  });
});

describe('adding', () => {
  it('appends a trimmed series with its default book and chapter, in the fixed command order', async () => {
    await createWorkspace(newWorkspacePath());
    log.clear();
    const tree = await addSeries('  Outtakes  ');
    expect(tree.series[1]).toEqual({
      name: 'Outtakes',
      slug: 'outtakes',
      books: [{ name: 'Book 1', slug: 'book-1', chapters: [{ name: 'Chapter 1', slug: 'chapter-1' }] }]
    });
    expect(log.lines()).toEqual([
      'db_query: SELECT slug FROM series []',
      'db_query: SELECT COUNT(*) FROM series []',
      'db_run: INSERT INTO series (name, slug, position) VALUES (?, ?, ?) ["Outtakes","outtakes",1]',
      'db_last_insert_rowid',
      'db_run: INSERT INTO books (series_id, name, slug, position) VALUES (?, ?, ?, 0) [2,"Book 1","book-1"]',
      'db_last_insert_rowid',
      'db_run: INSERT INTO chapters (book_id, name, slug, position) VALUES (?, ?, ?, 0) [2,"Chapter 1","chapter-1"]',
      expect.stringMatching(/^db_query: SELECT w\.name/)
    ]);
  });

  it('gives repeated and blank names unique slugs', async () => {
    await createWorkspace(newWorkspacePath());
    await renameSeries('series-1', 'Saga');
    await addSeries('Series 1');
    await addSeries('');
    const tree = await addSeries('   ');
    expect(tree.series.map((s) => [s.name, s.slug])).toEqual([
      ['Saga', 'series-1'],
      ['Series 1', 'series-1-2'],
      ['', 'untitled'],
      ['', 'untitled-2']
    ]);
  });

  it('adds books and chapters at the end, with slugs unique among their siblings only', async () => {
    await createWorkspace(newWorkspacePath());
    await addSeries('Other');
    await addBook('series-1', 'Book 1');
    const tree = await addChapter('series-1', 'book-1-2', 'Chapter 1');
    expect(tree.series[0].books.map((b) => [b.slug, b.chapters.map((c) => c.slug)])).toEqual([
      ['book-1', ['chapter-1']],
      ['book-1-2', ['chapter-1', 'chapter-1-2']]
    ]);
    expect(tree.series[1].books[0].slug).toBe('book-1');
    await expectDensePositions();
  });

  it('stores a new chapter as the text null', async () => {
    await createWorkspace(newWorkspacePath());
    await addChapter('series-1', 'book-1', 'Two');
    expect(await dbQuery("SELECT content FROM chapters WHERE slug = 'two'")).toEqual([['null']]);
  });

  it('appends chapters with content in one insert each, giving the rows of adding and then saving them one by one', async () => {
    const chapters = [
      { name: ' Chapter 1 ', content: { root: { type: 'root', children: [] } } },
      { name: 'Chapter 1', content: null },
      { name: 'Chapter 1-2', content: { root: { type: 'root', children: [{ type: 'paragraph', children: [] }] } } }
    ] as const;
    await createWorkspace(newWorkspacePath());
    await addBook('series-1', 'One by one');
    for (const chapter of chapters) {
      const tree = await addChapter('series-1', 'one-by-one', chapter.name);
      const added = tree.series[0].books[1].chapters.at(-1)!;
      if (chapter.content) await saveChapterContent('series-1', 'one-by-one', added.slug, chapter.content as never);
    }
    log.clear();
    await appendChaptersSteps('series-1', 'book-1', chapters as never);
    expect(log.sent.filter((c) => c.command === 'db_run').length).toBe(3);
    const rows = (book: string) =>
      dbQuery(`SELECT c.name, c.slug, c.position, c.content FROM chapters c JOIN books b ON b.id = c.book_id WHERE b.slug = ? ORDER BY c.position`, [book]);
    expect(await rows('book-1')).toEqual(await rows('one-by-one'));
    expect((await rows('book-1')).map((r) => r[1])).toEqual(['chapter-1', 'chapter-1-2', 'chapter-1-3', 'chapter-1-2-2']);
  });

  it.each([
    ['addBook with a missing series', () => addBook('nope', 'B'), "series 'nope' not found"],
    ['addChapter with a missing series', () => addChapter('nope', 'book-1', 'C'), "series 'nope' not found"],
    ['addChapter with a missing book', () => addChapter('series-1', 'nope', 'C'), "book 'nope' not found"]
  ])('%s throws before any write', async (_label, operation, message) => {
    await createWorkspace(newWorkspacePath());
    log.clear();
    const reason = await rejection(operation());
    expect(reason).toBeInstanceOf(Error);
    expect((reason as Error).message).toBe(message);
    expect(log.sent.filter((c) => c.command !== 'db_query')).toEqual([]);
  });
});

describe('names', () => {
  const NAMES: [string, string][] = [
    ['empty', ''],
    ['only spaces and line breaks', ' \t\n\u00a0\ufeff '],
    ['control characters', 'a\u0001b\u0007c\u001bd\u007fe'],
    ['10,000 characters', 'Lorem ipsum, '.repeat(769) + 'end'],
    ['right-to-left text', 'שלום עולם — مرحبا بالعالم'],
    ['emoji', '🐉 Dragons 👩‍👩‍👧 & 🏳️‍🌈'],
    ['quotes and SQL', `O'Brien "x"; DROP TABLE series; --`],
    ['letters outside the basic plane', '𝔊𝔬𝔱𝔥𝔦𝔠 𝕿𝖆𝖑𝖊'],
    ['a NUL character', 'before\u0000after']
  ];

  it.each(NAMES)('stores a name with %s exactly, trimmed, at every level', async (_label, name) => {
    await createWorkspace(newWorkspacePath());
    await renameWorkspace(name);
    await addSeries(name);
    const seriesSlug = (await loadWorkspaceTree()).series[1].slug;
    await addBook(seriesSlug, name);
    await renameChapter(seriesSlug, 'book-1', 'chapter-1', name);
    const tree = await loadWorkspaceTree();
    const trimmed = name.trim();
    expect(tree.name).toBe(trimmed);
    expect(tree.series[1].name).toBe(trimmed);
    expect(tree.series[1].books[1].name).toBe(trimmed);
    expect(tree.series[1].books[0].chapters[0].name).toBe(trimmed);
    expect(tree.series[1].books[1].slug).toBe(seriesSlug);
  });
});

describe('renaming', () => {
  it('changes the name only, and an unknown item slug changes nothing', async () => {
    await createWorkspace(newWorkspacePath());
    let tree = await renameSeries('series-1', ' Saga ');
    tree = await renameBook('series-1', 'book-1', 'Dawn');
    tree = await renameChapter('series-1', 'book-1', 'chapter-1', 'Opening');
    expect(tree.series[0]).toEqual({
      name: 'Saga',
      slug: 'series-1',
      books: [{ name: 'Dawn', slug: 'book-1', chapters: [{ name: 'Opening', slug: 'chapter-1' }] }]
    });
    expect(await renameSeries('nope', 'X')).toEqual(tree);
    expect(await renameBook('series-1', 'nope', 'X')).toEqual(tree);
    expect(await renameChapter('series-1', 'book-1', 'nope', 'X')).toEqual(tree);
  });

  it('throws for a missing parent', async () => {
    await createWorkspace(newWorkspacePath());
    expect(await rejection(renameBook('nope', 'book-1', 'X'))).toEqual(new Error("series 'nope' not found"));
    expect(await rejection(renameChapter('series-1', 'nope', 'chapter-1', 'X'))).toEqual(
      new Error("book 'nope' not found")
    );
  });
});

describe('moving', () => {
  async function threeChapters(): Promise<void> {
    await createWorkspace(newWorkspacePath());
    await addChapter('series-1', 'book-1', 'Two');
    await addChapter('series-1', 'book-1', 'Three');
  }

  it.each([
    ['the first up', 'chapter-1', -1, ['Chapter 1', 'Two', 'Three']],
    ['the last down', 'three', 1, ['Chapter 1', 'Two', 'Three']],
    ['the first down', 'chapter-1', 1, ['Two', 'Chapter 1', 'Three']],
    ['the last up', 'three', -1, ['Chapter 1', 'Three', 'Two']],
    ['by two, leaving the middle in place', 'chapter-1', 2, ['Three', 'Two', 'Chapter 1']],
    ['by more than there are', 'two', 5, ['Chapter 1', 'Two', 'Three']],
    ['a chapter that does not exist', 'nope', 1, ['Chapter 1', 'Two', 'Three']]
  ])('moving %s', async (_label, slug, delta, order) => {
    await threeChapters();
    expect(chapterNames(await moveChapter('series-1', 'book-1', slug, delta))).toEqual(order);
    await expectDensePositions();
  });

  it('moves series and books among their siblings only', async () => {
    await createWorkspace(newWorkspacePath());
    await addSeries('B');
    await addBook('b', 'Second');
    let tree = await moveSeries('b', -1);
    expect(seriesNames(tree)).toEqual(['B', 'Series 1']);
    tree = await moveBook('b', 'second', -1);
    expect(bookNames(tree, 0)).toEqual(['Second', 'Book 1']);
    expect(bookNames(tree, 1)).toEqual(['Book 1']);
    expect(await moveSeries('nope', 1)).toEqual(tree);
    expect(await moveBook('b', 'nope', 1)).toEqual(tree);
    await expectDensePositions();
  });

  it('throws for a missing parent', async () => {
    await createWorkspace(newWorkspacePath());
    expect(await rejection(moveBook('nope', 'book-1', 1))).toEqual(new Error("series 'nope' not found"));
    expect(await rejection(moveChapter('series-1', 'nope', 'chapter-1', 1))).toEqual(
      new Error("book 'nope' not found")
    );
  });
});

describe('deleting', () => {
  it('deletes and renumbers the chapters left in one transaction, with one statement however long the book', async () => {
    await createWorkspace(newWorkspacePath());
    for (let i = 2; i <= 40; i += 1) await addChapter('series-1', 'book-1', `C${i}`);
    log.clear();
    const tree = await deleteChapter('series-1', 'book-1', 'c2');
    expect(chapterNames(tree)).toEqual(['Chapter 1', ...Array.from({ length: 38 }, (_, i) => `C${i + 3}`)]);
    expect(log.lines().slice(2, -1).map((line) => line.split('\n')[0])).toEqual([
      'db_run: SAVEPOINT steps []',
      'db_run: DELETE FROM chapters WHERE book_id = ? AND slug = ? [1,"c2"]',
      'db_run: UPDATE chapters SET position = ranked.place FROM (',
      'db_run: RELEASE steps []'
    ]);
    await expectDensePositions();
  });

  it('renumbers in the stored order, closing gaps and parting positions that were left equal', async () => {
    await createWorkspace(newWorkspacePath());
    for (const name of ['B', 'C', 'D', 'E']) await addChapter('series-1', 'book-1', name);
    // As an interrupted renumbering of an older version could leave them: ids 1 to 5.
    await dbRun('UPDATE chapters SET position = CASE id WHEN 1 THEN 3 WHEN 2 THEN 0 WHEN 3 THEN 7 WHEN 4 THEN 3 ELSE 9 END');
    const tree = await deleteChapter('series-1', 'book-1', 'e');
    expect(chapterNames(tree)).toEqual(['B', 'Chapter 1', 'D', 'C']);
    expect(await dbQuery('SELECT id, position FROM chapters ORDER BY id')).toEqual([
      [1, 1],
      [2, 0],
      [3, 3],
      [4, 2]
    ]);
  });

  it.each([
    ['a chapter', () => deleteChapter('series-1', 'book-1', 'chapter-1'), 'chapters'],
    ['a book', () => deleteBook('series-1', 'book-1'), 'books'],
    ['a series', () => deleteSeries('series-1'), 'series']
  ])('deleting %s changes nothing when its last step fails', async (_label, operation, table) => {
    await createWorkspace(newWorkspacePath());
    await addSeries('Second');
    await addBook('series-1', 'Second');
    await addChapter('series-1', 'book-1', 'Second');
    await dbRun("INSERT INTO metadata (key, value) VALUES ('export-metadata:series:series-1', '{}'), ('export-metadata:book:series-1/book-1', '{}')");
    await dbRun(`CREATE TRIGGER no_renumbering BEFORE UPDATE OF position ON ${table} BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END`);
    const before = await dbQuery('SELECT (SELECT COUNT(*) FROM series), (SELECT COUNT(*) FROM books), (SELECT COUNT(*) FROM chapters), (SELECT COUNT(*) FROM metadata)');
    expect(await rejection(operation())).toBe('disk I/O error');
    expect(await dbQuery('SELECT (SELECT COUNT(*) FROM series), (SELECT COUNT(*) FROM books), (SELECT COUNT(*) FROM chapters), (SELECT COUNT(*) FROM metadata)')).toEqual(before);
    await expectDensePositions();
  });

  it('deletes nothing for an unknown chapter slug and answers the tree', async () => {
    await createWorkspace(newWorkspacePath());
    expect(await deleteChapter('series-1', 'book-1', 'nope')).toEqual(SEEDED);
  });

  it('deletes a book with its chapters and their history, and a series with everything below it', async () => {
    await createWorkspace(newWorkspacePath());
    await addBook('series-1', 'Two');
    await addSeries('Other');
    await snapshotChapter('series-1', 'book-1', 'chapter-1');
    await snapshotChapter('series-1', 'two', 'chapter-1');
    let tree = await deleteBook('series-1', 'book-1');
    expect(bookNames(tree)).toEqual(['Two']);
    expect(await dbQuery('SELECT COUNT(*) FROM chapter_history')).toEqual([[1]]);
    await expectDensePositions();
    log.clear();
    tree = await deleteSeries('series-1');
    expect(seriesNames(tree)).toEqual(['Other']);
    expect(log.lines().slice(2, 5)).toEqual([
      'db_run: DELETE FROM chapters WHERE book_id IN (SELECT id FROM books WHERE series_id = ?) [1]',
      'db_run: DELETE FROM books WHERE series_id = ? [1]',
      'db_run: DELETE FROM series WHERE id = ? [1]'
    ]);
    expect(await dbQuery('SELECT COUNT(*) FROM chapter_history')).toEqual([[0]]);
    expect(await dbQuery('SELECT COUNT(*), MIN(position) FROM books')).toEqual([[1, 0]]);
    await expectDensePositions();
  });

  it('answers the workspace name with no series after the last series goes', async () => {
    await createWorkspace(newWorkspacePath());
    expect(await deleteSeries('series-1')).toEqual({ name: 'New Workspace', series: [] });
  });

  it('adds at position 0 to a book whose chapters are all gone', async () => {
    await createWorkspace(newWorkspacePath());
    expect(chapterNames(await deleteChapter('series-1', 'book-1', 'chapter-1'))).toEqual([]);
    expect(chapterNames(await addChapter('series-1', 'book-1', 'Again'))).toEqual(['Again']);
    expect(await dbQuery('SELECT position FROM chapters')).toEqual([[0]]);
  });

  it.each([
    ['deleteSeries of a missing series', () => deleteSeries('nope'), "series 'nope' not found"],
    ['deleteBook of a missing book', () => deleteBook('series-1', 'nope'), "book 'nope' not found"],
    ['deleteChapter in a missing book', () => deleteChapter('series-1', 'nope', 'chapter-1'), "book 'nope' not found"]
  ])('%s throws and changes nothing', async (_label, operation, message) => {
    await createWorkspace(newWorkspacePath());
    expect(await rejection(operation())).toEqual(new Error(message));
    expect(await loadWorkspaceTree()).toEqual(SEEDED);
  });
});

describe('positions', () => {
  it('stay 0-based and dense through a mixed run of adds, moves and deletes', async () => {
    await createWorkspace(newWorkspacePath());
    for (const name of ['A', 'B', 'C', 'D']) await addSeries(name);
    for (const name of ['x', 'y', 'z']) await addBook('b', name);
    for (const name of ['1', '2', '3', '4']) await addChapter('b', 'y', name);
    await moveSeries('d', -2);
    await deleteSeries('a');
    await moveBook('b', 'book-1', 3);
    await deleteBook('b', 'x');
    await moveChapter('b', 'y', '2', 2);
    await deleteChapter('b', 'y', 'chapter-1');
    await addSeries('E');
    await addBook('b', 'w');
    const tree = await addChapter('b', 'y', '5');
    await expectDensePositions();
    expect(seriesNames(tree)).toEqual(['Series 1', 'D', 'C', 'B', 'E']);
    expect(bookNames(tree, 3)).toEqual(['z', 'y', 'Book 1', 'w']);
    expect(chapterNames(tree, 3, 1)).toEqual(['1', '4', '3', '2', '5']);
  });
});
