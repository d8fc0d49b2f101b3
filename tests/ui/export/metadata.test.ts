import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { dbQuery } from '../../../ui/data/commands';
import { openDatabase } from '../../../ui/data/schema';
import { workspaceApi } from '../../../ui/data/workspace';
import {
  bookMetadataKey,
  EXPORT_METADATA_KEY,
  exportMetadataStore,
  loadExportMetadata,
  loadScopedMetadata,
  nonEmptyFields,
  resolveExportMetadata,
  saveExportMetadata,
  saveScopedMetadata,
  scheduleExportMetadataSave,
  seriesMetadataKey,
  type ExportMetadata
} from '../../../ui/export/metadata.svelte';
import { newWorkspacePath, useHost } from '../data/support';

const log = useHost();

async function openNewWorkspace(): Promise<string> {
  const path = newWorkspacePath('metadata');
  await workspaceApi.newWorkspace(path, 'M');
  return path;
}

function metadataWrites(key: string): string[] {
  return log.sent
    .filter(({ command, args }) => command === 'db_run' && (args.params as unknown[])?.[0] === key)
    .map(({ args }) => (args.params as string[])[1]);
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('the workspace level', () => {
  it('holds exactly the default language for a workspace without an entry', async () => {
    exportMetadataStore.author = 'Left over';
    await openNewWorkspace();
    await loadExportMetadata();
    expect({ ...exportMetadataStore }).toEqual({ language: 'en' });
  });

  it('holds the second workspace values and nothing of the first', async () => {
    const first = await openNewWorkspace();
    await workspaceApi.setMetadata(EXPORT_METADATA_KEY, '{"author":"Ann","rights":"CC"}');
    const second = await openNewWorkspace();
    await workspaceApi.setMetadata(EXPORT_METADATA_KEY, '{"publisher":"P","language":"de"}');
    await workspaceApi.openWorkspace(first);
    await loadExportMetadata();
    expect({ ...exportMetadataStore }).toEqual({ language: 'en', author: 'Ann', rights: 'CC' });
    await workspaceApi.openWorkspace(second);
    await loadExportMetadata();
    expect({ ...exportMetadataStore }).toEqual({ publisher: 'P', language: 'de' });
  });

  it('logs an entry that is not JSON and keeps the defaults', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    await openNewWorkspace();
    await workspaceApi.setMetadata(EXPORT_METADATA_KEY, 'author=Ann');
    exportMetadataStore.author = 'Old';
    await loadExportMetadata();
    expect(errors).toHaveBeenCalledWith('[export-metadata] load failed:', expect.any(SyntaxError));
    expect({ ...exportMetadataStore }).toEqual({ language: 'en' });
  });

  it('writes ten quick inputs once, 500 ms after the last, leaving absent fields out', async () => {
    await openNewWorkspace();
    await loadExportMetadata();
    log.clear();
    for (let i = 1; i <= 10; i++) {
      exportMetadataStore.author = 'A'.repeat(i);
      exportMetadataStore.subject = '';
      scheduleExportMetadataSave();
      vi.advanceTimersByTime(499);
    }
    expect(metadataWrites(EXPORT_METADATA_KEY)).toEqual([]);
    vi.advanceTimersByTime(1);
    const stored = await workspaceApi.getMetadata(EXPORT_METADATA_KEY);
    expect(metadataWrites(EXPORT_METADATA_KEY)).toEqual([stored]);
    expect(JSON.parse(stored ?? 'null')).toEqual({ language: 'en', author: 'AAAAAAAAAA', subject: '' });
  });

  it('writes pending inputs into the workspace they were made in, not the one opened next', async () => {
    const first = await openNewWorkspace();
    const second = await openNewWorkspace();
    await workspaceApi.openWorkspace(first);
    await loadExportMetadata();
    exportMetadataStore.author = 'Made in the first';
    scheduleExportMetadataSave();
    await workspaceApi.openWorkspace(second);
    await loadExportMetadata();
    vi.advanceTimersByTime(1000);
    expect(await workspaceApi.getMetadata(EXPORT_METADATA_KEY)).toBeNull();
    expect(exportMetadataStore.author).toBeUndefined();
    await workspaceApi.openWorkspace(first);
    expect(JSON.parse((await workspaceApi.getMetadata(EXPORT_METADATA_KEY)) ?? 'null')).toEqual({
      language: 'en',
      author: 'Made in the first'
    });
  });

  it('logs a save that the host refuses', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    // The host closes its connection before it fails to open the new path.
    await openDatabase(newWorkspacePath('none') + '/x.quor').catch(() => {});
    await saveExportMetadata();
    expect(errors).toHaveBeenCalledWith('[export-metadata] save failed:', 'no database open');
  });
});

describe('series and book levels', () => {
  it('builds the keys from the slugs', () => {
    expect(seriesMetadataKey('saga')).toBe('export-metadata:series:saga');
    expect(bookMetadataKey('saga', 'book-2')).toBe('export-metadata:book:saga/book-2');
  });

  it('reads an empty object for a missing, empty, non-object or broken entry', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    await openNewWorkspace();
    const stored: [string, string | undefined][] = [
      ['missing', undefined],
      ['empty', ''],
      ['a list', '["author"]'],
      ['a text', '"Ann"'],
      ['null', 'null'],
      ['broken', '{"author":']
    ];
    for (const [name, value] of stored) {
      if (value !== undefined) await workspaceApi.setMetadata(seriesMetadataKey(name), value);
      expect(await loadScopedMetadata(seriesMetadataKey(name)), name).toEqual({});
    }
    expect(errors).toHaveBeenCalledTimes(1);
    expect(errors).toHaveBeenCalledWith('[export-metadata] loadScoped failed:', expect.any(SyntaxError));
  });

  it('stores a level as JSON text, replacing what was there', async () => {
    await openNewWorkspace();
    await saveScopedMetadata(bookMetadataKey('series-1', 'book-1'), { author: 'X', rights: 'R' });
    await saveScopedMetadata(bookMetadataKey('series-1', 'book-1'), { author: 'Y' });
    expect(await workspaceApi.getMetadata(bookMetadataKey('series-1', 'book-1'))).toBe('{"author":"Y"}');
  });

  it('drops absent and empty fields', () => {
    expect(nonEmptyFields({ author: '', publisher: undefined, language: 'fr', rights: ' ' })).toEqual({
      language: 'fr',
      rights: ' '
    });
  });
});

describe('resolveExportMetadata', () => {
  beforeEach(async () => {
    await openNewWorkspace();
    await workspaceApi.setMetadata(EXPORT_METADATA_KEY, '{"author":"Store","language":"","rights":"All"}');
    await loadExportMetadata();
  });

  it('lays the defaults, the store (empty texts included), the series and the book over each other', async () => {
    expect(await resolveExportMetadata('series-1', 'book-1')).toEqual({ author: 'Store', language: '', rights: 'All' });
    await saveScopedMetadata(seriesMetadataKey('series-1'), { author: 'A', publisher: 'SP' });
    await saveScopedMetadata(bookMetadataKey('series-1', 'book-1'), { author: '', subject: 'S' });
    expect(await resolveExportMetadata('series-1', 'book-1')).toEqual({
      author: 'A',
      language: '',
      rights: 'All',
      publisher: 'SP',
      subject: 'S'
    });
    await saveScopedMetadata(bookMetadataKey('series-1', 'book-1'), { author: 'B' });
    expect((await resolveExportMetadata('series-1', 'book-1')).author).toBe('B');
  });

  it('reads the series and then the book entry, and counts a broken one as empty', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    await workspaceApi.setMetadata(seriesMetadataKey('series-1'), '{broken');
    await saveScopedMetadata(bookMetadataKey('series-1', 'book-1'), { publisher: 'BP' });
    log.clear();
    const resolved = await resolveExportMetadata('series-1', 'book-1');
    expect(log.sent.map(({ args }) => (args.params as string[])[0])).toEqual([
      seriesMetadataKey('series-1'),
      bookMetadataKey('series-1', 'book-1')
    ]);
    expect(resolved).toEqual({ author: 'Store', language: '', rights: 'All', publisher: 'BP' });
    expect(errors).toHaveBeenCalledWith('[export-metadata] loadScoped failed:', expect.any(SyntaxError));
  });

  it('gives a series or book made after a delete, with the same slug, none of the deleted one\'s values', async () => {
    await workspaceApi.addSeries('Saga');
    await workspaceApi.addSeries('Saga 2');
    await workspaceApi.addBook('saga', 'Book 2');
    const entries: [string, ExportMetadata][] = [
      [seriesMetadataKey('saga'), { author: 'Saga Author' }],
      [bookMetadataKey('saga', 'book-1'), { publisher: 'Saga Book 1' }],
      [bookMetadataKey('saga', 'book-2'), { rights: 'Saga Book 2' }],
      [seriesMetadataKey('saga-2'), { author: 'Other Author' }],
      [bookMetadataKey('saga-2', 'book-1'), { publisher: 'Other Book' }]
    ];
    for (const [key, values] of entries) await saveScopedMetadata(key, values);
    const keys = async () => (await dbQuery('SELECT key FROM metadata ORDER BY key')).map(([key]) => key);

    await workspaceApi.deleteBook('saga', 'book-1');
    await workspaceApi.addBook('saga', 'Book 1');
    expect(await resolveExportMetadata('saga', 'book-1')).toEqual({ author: 'Saga Author', language: '', rights: 'All' });
    expect(await keys()).toEqual([EXPORT_METADATA_KEY, ...[0, 2, 3, 4].map((i) => entries[i][0])].sort());

    await workspaceApi.deleteSeries('saga');
    await workspaceApi.addSeries('Saga');
    await workspaceApi.addBook('saga', 'Book 2');
    expect(await resolveExportMetadata('saga', 'book-2')).toEqual({ author: 'Store', language: '', rights: 'All' });
    // A series whose slug begins the same keeps its own.
    expect(await keys()).toEqual([EXPORT_METADATA_KEY, bookMetadataKey('saga-2', 'book-1'), seriesMetadataKey('saga-2')].sort());
  });
});
