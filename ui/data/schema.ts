/** The workspace file's schema, its numbered migrations, and the one way a workspace file is opened. */
import { dbOpen, dbQuery, dbRun, dbRunBatch } from './commands';
import { exclusive } from './serial';
import type { Migration } from './types';

/** Every schema step, ascending from 1 without gaps; the last version is the current schema. */
export const MIGRATIONS: readonly Migration[] = [
  {
    version: 1,
    description: 'Initial schema: workspace, metadata, series, books, chapters',
    statements: [
      'CREATE TABLE IF NOT EXISTS workspace (id INTEGER PRIMARY KEY CHECK (id = 1), name TEXT NOT NULL)',
      'CREATE TABLE IF NOT EXISTS metadata (key TEXT PRIMARY KEY, value TEXT NOT NULL)',
      'CREATE TABLE IF NOT EXISTS series (id INTEGER PRIMARY KEY, name TEXT NOT NULL, slug TEXT NOT NULL UNIQUE, position INTEGER NOT NULL)',
      'CREATE TABLE IF NOT EXISTS books (id INTEGER PRIMARY KEY, series_id INTEGER NOT NULL REFERENCES series(id), name TEXT NOT NULL, slug TEXT NOT NULL, position INTEGER NOT NULL, UNIQUE(series_id, slug))',
      "CREATE TABLE IF NOT EXISTS chapters (id INTEGER PRIMARY KEY, book_id INTEGER NOT NULL REFERENCES books(id), name TEXT NOT NULL, slug TEXT NOT NULL, position INTEGER NOT NULL, content TEXT NOT NULL DEFAULT 'null', UNIQUE(book_id, slug))"
    ]
  },
  {
    version: 2,
    description: 'Chapter save history for restore',
    statements: [
      "CREATE TABLE IF NOT EXISTS chapter_history (id INTEGER PRIMARY KEY, chapter_id INTEGER NOT NULL REFERENCES chapters(id) ON DELETE CASCADE, content TEXT NOT NULL, saved_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')))"
    ]
  }
];

/** The tables of the first step: a file without all of them holds no workspace, at any version. */
export const WORKSPACE_TABLES: readonly string[] = ['workspace', 'metadata', 'series', 'books', 'chapters'];

/**
 * Whether a file holds a workspace: the tables of the first step and the workspace row. `query`
 * reads the file: the open one by default. Only reads, so a file that answers no is left
 * exactly as it was.
 */
export async function holdsWorkspaceSteps(query: typeof dbQuery = dbQuery): Promise<boolean> {
  const marks = WORKSPACE_TABLES.map(() => '?').join(', ');
  const [[tables]] = await query(`SELECT COUNT(*) FROM sqlite_schema WHERE type = 'table' AND name IN (${marks})`, [
    ...WORKSPACE_TABLES
  ]);
  if (tables !== WORKSPACE_TABLES.length) return false;
  const [[rows]] = await query('SELECT COUNT(*) FROM workspace WHERE id = 1');
  return rows === 1;
}

export async function readSchemaVersionSteps(): Promise<number> {
  const rows = await dbQuery('PRAGMA user_version');
  const version = rows[0]?.[0];
  return typeof version === 'number' ? version : 0;
}

export async function writeSchemaVersionSteps(version: number): Promise<void> {
  // The pragma takes no bound parameter, so the number goes into the text.
  await dbRun(`PRAGMA user_version = ${version}`);
}

export async function runMigrationsSteps(): Promise<void> {
  const current = await readSchemaVersionSteps();
  for (const migration of MIGRATIONS) {
    if (migration.version <= current) continue;
    await dbRunBatch(migration.statements);
    await writeSchemaVersionSteps(migration.version);
  }
}

export async function openDatabaseSteps(path: string): Promise<void> {
  await dbOpen(path);
  await runMigrationsSteps();
}

/** Resolves to the file's schema version (`PRAGMA user_version`), 0 for an untouched file. */
export const readSchemaVersion = exclusive(readSchemaVersionSteps);

/** Sets the file's schema version. */
export const writeSchemaVersion = exclusive(writeSchemaVersionSteps);

/**
 * Applies, in order, every migration above the file's version, writing the version after each.
 * Rejects with the host's text of the first failing step; earlier steps stay applied.
 */
export const runMigrations = exclusive(runMigrationsSteps);

/**
 * Opens (or creates) the workspace file at `path` and brings it to the current schema.
 * Inserts no rows. Rejects with the host's text; after a refused open no database is open.
 */
export const openDatabase = exclusive(openDatabaseSteps);
