import { describe, expect, it } from 'vitest';
import { dbQuery, dbRun, dbRunBatch, invokeCommand } from '../../../ui/data/commands';
import { MIGRATIONS, openDatabase, readSchemaVersion, runMigrations, writeSchemaVersion } from '../../../ui/data/schema';
import { DB_OPEN } from '../../../ui/host/commands';
import { newWorkspacePath, rejection, useHost } from './support';

const log = useHost();

const SIX_TABLES = ['books', 'chapter_history', 'chapters', 'metadata', 'series', 'workspace'];

async function tables(): Promise<string[]> {
  const rows = await dbQuery("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
  return rows.map((row) => row[0] as string);
}

/** Opens a new file and leaves it at `version` with the given steps' tables, bypassing `openDatabase`. */
async function fileWithSteps(steps: number, version: number): Promise<string> {
  const path = newWorkspacePath();
  await invokeCommand(DB_OPEN, { path });
  for (const migration of MIGRATIONS.slice(0, steps)) await dbRunBatch(migration.statements);
  await writeSchemaVersion(version);
  return path;
}

/**
 * A table as SQLite reads it back: each column with its type, NOT NULL, default, primary key and
 * foreign key, then each UNIQUE constraint.
 */
async function tableAsRead(table: string): Promise<string[]> {
  const references = new Map(
    (await dbQuery(`PRAGMA foreign_key_list(${table})`)).map(([, , parent, from, to, , onDelete]) => [
      from,
      ` REFERENCES ${parent}(${to})${onDelete === 'NO ACTION' ? '' : ` ON DELETE ${onDelete}`}`
    ])
  );
  const columns = (await dbQuery(`PRAGMA table_xinfo(${table})`)).map(([, name, type, notNull, initial, key]) =>
    [
      `${name} ${type}`,
      key ? ' PRIMARY KEY' : '',
      notNull ? ' NOT NULL' : '',
      initial === null ? '' : ` DEFAULT ${initial}`,
      references.get(name) ?? ''
    ].join('')
  );
  const unique: string[] = [];
  for (const [, index, , origin] of await dbQuery(`PRAGMA index_list(${table})`)) {
    if (origin !== 'u') continue;
    const names = (await dbQuery(`PRAGMA index_info(${index})`)).map((row) => row[2]);
    unique.push(`UNIQUE(${names.join(', ')})`);
  }
  return [...columns, ...unique.sort()];
}

describe('a new workspace file', () => {
  it('holds the six tables with their columns, keys and defaults, as SQLite reads them back', async () => {
    await openDatabase(newWorkspacePath());
    const schema: Record<string, string[]> = {};
    for (const table of await tables()) schema[table] = await tableAsRead(table);
    expect(schema).toEqual({
      books: [
        'id INTEGER PRIMARY KEY',
        'series_id INTEGER NOT NULL REFERENCES series(id)',
        'name TEXT NOT NULL',
        'slug TEXT NOT NULL',
        'position INTEGER NOT NULL',
        'UNIQUE(series_id, slug)'
      ],
      chapter_history: [
        'id INTEGER PRIMARY KEY',
        'chapter_id INTEGER NOT NULL REFERENCES chapters(id) ON DELETE CASCADE',
        'content TEXT NOT NULL',
        "saved_at TEXT NOT NULL DEFAULT strftime('%Y-%m-%dT%H:%M:%fZ', 'now')"
      ],
      chapters: [
        'id INTEGER PRIMARY KEY',
        'book_id INTEGER NOT NULL REFERENCES books(id)',
        'name TEXT NOT NULL',
        'slug TEXT NOT NULL',
        'position INTEGER NOT NULL',
        "content TEXT NOT NULL DEFAULT 'null'",
        'UNIQUE(book_id, slug)'
      ],
      metadata: ['key TEXT PRIMARY KEY', 'value TEXT NOT NULL'],
      series: [
        'id INTEGER PRIMARY KEY',
        'name TEXT NOT NULL',
        'slug TEXT NOT NULL',
        'position INTEGER NOT NULL',
        'UNIQUE(slug)'
      ],
      workspace: ['id INTEGER PRIMARY KEY', 'name TEXT NOT NULL']
    });
  });
});

describe('openDatabase', () => {
  it('creates a new file, runs both steps in order and ends at version 2 with six empty tables', async () => {
    const path = newWorkspacePath();
    log.clear();
    await openDatabase(path);
    expect(log.lines()).toEqual([
      'db_open',
      'db_query: PRAGMA user_version []',
      'db_run_batch: 5 statements',
      'db_run: PRAGMA user_version = 1 []',
      'db_run_batch: 1 statements',
      'db_run: PRAGMA user_version = 2 []'
    ]);
    expect(log.sent[0].args).toEqual({ path });
    expect(log.sent[2].args.statements).toEqual(MIGRATIONS[0].statements);
    expect(await readSchemaVersion()).toBe(2);
    expect(await tables()).toEqual(SIX_TABLES);
    for (const table of SIX_TABLES) expect(await dbQuery(`SELECT COUNT(*) FROM ${table}`)).toEqual([[0]]);
  });

  it('sends only the version query for a file at version 2', async () => {
    const path = newWorkspacePath();
    await openDatabase(path);
    log.clear();
    await openDatabase(path);
    expect(log.lines()).toEqual(['db_open', 'db_query: PRAGMA user_version []']);
  });

  it('adds only the history table to a file at version 1 and keeps its rows', async () => {
    const path = await fileWithSteps(1, 1);
    await dbRun("INSERT INTO workspace (id, name) VALUES (1, 'Kept')");
    log.clear();
    await openDatabase(path);
    expect(log.lines()).toEqual([
      'db_open',
      'db_query: PRAGMA user_version []',
      'db_run_batch: 1 statements',
      'db_run: PRAGMA user_version = 2 []'
    ]);
    expect(await tables()).toEqual(SIX_TABLES);
    expect(await dbQuery('SELECT id, name FROM workspace')).toEqual([[1, 'Kept']]);
  });

  it('runs both steps over tables that exist at version 0 without touching them', async () => {
    const path = await fileWithSteps(2, 0);
    await dbRun("INSERT INTO workspace (id, name) VALUES (1, 'Kept')");
    await openDatabase(path);
    expect(await readSchemaVersion()).toBe(2);
    expect(await dbQuery('SELECT name FROM workspace')).toEqual([['Kept']]);
  });

  it('opens a file at version 7 without running anything', async () => {
    const path = await fileWithSteps(1, 7);
    log.clear();
    await openDatabase(path);
    expect(log.lines()).toEqual(['db_open', 'db_query: PRAGMA user_version []']);
    expect(await readSchemaVersion()).toBe(7);
    expect(await tables()).not.toContain('chapter_history');
  });

  it('stops at the failing step, keeps the version of the last step done and leaves the file open', async () => {
    // An index named like the history table makes step 2 fail even with IF NOT EXISTS.
    const path = await fileWithSteps(1, 1);
    await dbRun('CREATE INDEX chapter_history ON chapters (name)');
    const reason = await rejection(openDatabase(path));
    expect(reason).toBe(`there is already an index named chapter_history in: ${MIGRATIONS[1].statements[0]}`);
    expect(await readSchemaVersion()).toBe(1);
  });

  it('rejects with the host text, runs no migration and leaves no database open when the file cannot be opened', async () => {
    const path = '/nonexistent-quor-folder/w.quor';
    log.clear();
    const reason = await rejection(openDatabase(path));
    expect(reason).toBe(`unable to open database file: ${path}`);
    expect(log.lines()).toEqual(['db_open']);
    expect(await rejection(readSchemaVersion())).toBe('no database open');
  });
});

describe('runMigrations', () => {
  it('brings the open file to version 2 and sends nothing after the read when nothing is pending', async () => {
    await fileWithSteps(0, 0);
    await runMigrations();
    expect(await readSchemaVersion()).toBe(2);
    log.clear();
    await runMigrations();
    expect(log.lines()).toEqual(['db_query: PRAGMA user_version []']);
  });
});

describe('the schema', () => {
  async function openSeeded(): Promise<void> {
    await openDatabase(newWorkspacePath());
    await dbRun("INSERT INTO workspace (id, name) VALUES (1, 'W')");
    await dbRun("INSERT INTO series (id, name, slug, position) VALUES (1, 'S', 's', 0)");
    await dbRun("INSERT INTO books (id, series_id, name, slug, position) VALUES (1, 1, 'B', 'b', 0)");
    await dbRun("INSERT INTO chapters (id, book_id, name, slug, position) VALUES (1, 1, 'C', 'c', 0)");
  }

  it.each([
    ['a second workspace row', "INSERT INTO workspace (id, name) VALUES (2, 'Other')", /CHECK constraint failed/],
    ['a book of no series', "INSERT INTO books (series_id, name, slug, position) VALUES (99, 'B', 'x', 1)", /FOREIGN KEY constraint failed/],
    ['a chapter of no book', "INSERT INTO chapters (book_id, name, slug, position) VALUES (99, 'C', 'x', 1)", /FOREIGN KEY constraint failed/],
    ['a chapter slug taken in its book', "INSERT INTO chapters (book_id, name, slug, position) VALUES (1, 'C2', 'c', 1)", /UNIQUE constraint failed: chapters.book_id, chapters.slug/],
    ['a book slug taken in its series', "INSERT INTO books (series_id, name, slug, position) VALUES (1, 'B2', 'b', 1)", /UNIQUE constraint failed: books.series_id, books.slug/],
    ['a series slug taken in the file', "INSERT INTO series (name, slug, position) VALUES ('S2', 's', 1)", /UNIQUE constraint failed: series.slug/],
    ['a metadata value of null', "INSERT INTO metadata (key, value) VALUES ('k', NULL)", /NOT NULL constraint failed: metadata.value/],
    ['a chapter without a name', 'INSERT INTO chapters (book_id, slug, position) VALUES (1, \'y\', 1)', /NOT NULL constraint failed: chapters.name/],
    ['deleting a book that still has chapters', 'DELETE FROM books WHERE id = 1', /FOREIGN KEY constraint failed/],
    ['deleting a series that still has books', 'DELETE FROM series WHERE id = 1', /FOREIGN KEY constraint failed/]
  ])('refuses %s', async (_label, sql, error) => {
    await openSeeded();
    expect(await rejection(dbRun(sql))).toMatch(error);
  });

  it('allows the same chapter slug in another book', async () => {
    await openSeeded();
    await dbRun("INSERT INTO books (id, series_id, name, slug, position) VALUES (2, 1, 'B2', 'b2', 1)");
    await dbRun("INSERT INTO chapters (book_id, name, slug, position) VALUES (2, 'C', 'c', 0)");
    expect(await dbQuery("SELECT COUNT(*) FROM chapters WHERE slug = 'c'")).toEqual([[2]]);
  });

  it('gives a chapter the text null and a snapshot a UTC time stamp with milliseconds', async () => {
    await openSeeded();
    await dbRun("INSERT INTO chapter_history (chapter_id, content) VALUES (1, 'null')");
    expect(await dbQuery('SELECT content FROM chapters')).toEqual([['null']]);
    const [[savedAt]] = await dbQuery('SELECT saved_at FROM chapter_history');
    expect(savedAt).toMatch(/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/);
    expect(Math.abs(Date.parse(savedAt as string) - Date.now())).toBeLessThan(60_000);
  });

  it('deletes the snapshots of a deleted chapter', async () => {
    await openSeeded();
    await dbRun("INSERT INTO chapter_history (chapter_id, content) VALUES (1, 'null')");
    await dbRun('DELETE FROM chapters WHERE id = 1');
    expect(await dbQuery('SELECT COUNT(*) FROM chapter_history')).toEqual([[0]]);
  });
});
