import { flushSync } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { dbRun } from '../../../ui/data/commands';
import { retryUnsavedWork } from '../../../ui/data/unsaved-work.svelte';
import { workspaceApi } from '../../../ui/data/workspace';
import ExportMetadataDialog from '../../../ui/export/export-metadata-dialog.svelte';
import { bookMetadataKey, seriesMetadataKey } from '../../../ui/export/metadata.svelte';
import type { InheritedValue } from '../../../ui/export/scoped-metadata';
import { cleanup, render, settle } from '../kit/mount';
import { newWorkspacePath, pause, useHost } from '../data/support';
import { buttonsByText, click, typeInto } from '../window/support/dom';
import { boundProps } from '../window/support/props.svelte';

const log = useHost();

const BOOK = bookMetadataKey('series-1', 'book-1');
const OTHER_BOOK = bookMetadataKey('series-1', 'book-2');
const SERIES = seriesMetadataKey('series-1');
const FIELDS = ['author', 'publisher', 'language', 'description', 'subject', 'rights'];

/** The workspace values as the window passes them: every field, "" when unset. */
function inheritedFrom(values: Record<string, string>): Record<string, InheritedValue> {
  return Object.fromEntries(FIELDS.map((field) => [field, { value: values[field] ?? '', source: 'workspace' }]));
}

function openDialog(scopeKey = BOOK, inherited = inheritedFrom({ author: 'Ann', language: 'en' })) {
  const props = boundProps({ open: true, scopeKey, scopeLabel: 'Book: Dawn', inherited });
  render(ExportMetadataDialog, props);
  return props;
}

function input(field: string): HTMLInputElement {
  return document.getElementById(`meta-${field}`) as HTMLInputElement;
}

/** Waits until the dialog shows its fields (or its message) instead of "Loading...". */
async function loaded(): Promise<void> {
  for (let i = 0; i < 50 && document.body.textContent?.includes('Loading...'); i++) await settle();
  expect(document.body.textContent).not.toContain('Loading...');
}

/** Closes the dialog and opens it again on the same scope, as the user does. */
async function reopen(props: { open: boolean }): Promise<void> {
  props.open = false;
  flushSync();
  props.open = true;
  flushSync();
  await loaded();
}

function metadataWrites(): { key: string; value: string }[] {
  return log.sent
    .filter(({ command, args }) => command === 'db_run' && String(args.sql).startsWith('INSERT OR REPLACE INTO metadata'))
    .map(({ args }) => ({ key: (args.params as string[])[0], value: (args.params as string[])[1] }));
}

beforeEach(async () => {
  await workspaceApi.newWorkspace(newWorkspacePath('metadata-dialog'), 'M');
  log.clear();
});

afterEach(cleanup);

describe('ExportMetadataDialog', () => {
  it('shows "Loading..." and then six empty fields with the workspace values as placeholders', async () => {
    openDialog();
    expect(document.body.textContent).toContain('Loading...');
    await loaded();
    expect(FIELDS.map((field) => [input(field).value, input(field).placeholder])).toEqual([
      ['', 'Ann (workspace)'],
      ['', ''],
      ['', 'en (workspace)'],
      ['', ''],
      ['', ''],
      ['', '']
    ]);
    const labels = [...document.querySelectorAll('label')].map((label) => [label.textContent, label.getAttribute('for')]);
    expect(labels).toEqual(FIELDS.map((field) => [field[0].toUpperCase() + field.slice(1), `meta-${field}`]));
    expect(document.querySelector('[data-slot="dialog-title"]')?.textContent).toBe('Book: Dawn');
    expect(document.querySelector('[data-slot="dialog-description"]')?.textContent).toBe('Export metadata for Book: Dawn');
    expect(buttonsByText('Reset')).toHaveLength(0);
  });

  it("shows a book the values of its series that its export would use, marked as the series'", async () => {
    await workspaceApi.setMetadata(SERIES, '{"author":"Pen Name","publisher":"","rights":"Series rights"}');
    const props = boundProps({
      open: true,
      scopeKey: BOOK,
      scopeLabel: 'Book: Dawn',
      seriesKey: SERIES,
      inherited: inheritedFrom({ author: 'Ann Workspace', publisher: 'House', language: 'en' })
    });
    render(ExportMetadataDialog, props);
    await loaded();
    // An empty series value is not set there, so the workspace's applies.
    expect(FIELDS.map((field) => input(field).placeholder)).toEqual([
      'Pen Name (series)',
      'House (workspace)',
      'en (workspace)',
      '',
      '',
      'Series rights (series)'
    ]);
    // The series' own dialog inherits from the workspace only.
    props.scopeKey = SERIES;
    props.seriesKey = '';
    flushSync();
    await loaded();
    expect(input('author').placeholder).toBe('Ann Workspace (workspace)');
    expect(input('author').value).toBe('Pen Name');
  });

  it('writes the scope once, 500 ms after the last input in any field', async () => {
    openDialog();
    await loaded();
    typeInto(input('author'), 'Bo');
    await pause(200);
    typeInto(input('rights'), 'CC BY');
    await pause(350);
    // 550 ms after the first input, but only 350 after the last: nothing yet.
    expect(metadataWrites()).toEqual([]);
    await pause(300);
    expect(metadataWrites()).toEqual([{ key: BOOK, value: '{"author":"Bo","rights":"CC BY"}' }]);
  });

  it.each([
    ['the dialog closes', (props: { open: boolean }) => (props.open = false)],
    ['the dialog moves on to another book', (props: { scopeKey: string }) => (props.scopeKey = OTHER_BOOK)],
    ['the dialog moves on to the series', (props: { scopeKey: string }) => (props.scopeKey = SERIES)]
  ])('stores a keystroke under its own scope only when %s right after it', async (_case, leave) => {
    const props = openDialog();
    await loaded();
    typeInto(input('author'), 'Kept');
    leave(props);
    flushSync();
    await pause(700);
    expect(await workspaceApi.getMetadata(BOOK)).toBe('{"author":"Kept"}');
    expect(metadataWrites().map(({ key }) => key)).toEqual([BOOK]);
  });

  it('writes a keystroke into the workspace it was made in when another one is opened at once', async () => {
    const first = workspaceApi.currentWorkspacePath();
    const second = newWorkspacePath('metadata-dialog');
    await workspaceApi.newWorkspace(second, 'Other');
    await workspaceApi.openWorkspace(first);
    openDialog();
    await loaded();
    typeInto(input('author'), 'Mine');
    await workspaceApi.openWorkspace(second);
    await pause(700);
    expect(await workspaceApi.getMetadata(BOOK)).toBeNull();
    await workspaceApi.openWorkspace(first);
    expect(await workspaceApi.getMetadata(BOOK)).toBe('{"author":"Mine"}');
  });

  it('shows an edit still waiting to be saved when the same scope is opened again at once', async () => {
    const props = openDialog();
    await loaded();
    typeInto(input('author'), 'Fresh');
    await reopen(props);
    expect(input('author').value).toBe('Fresh');
    expect(await workspaceApi.getMetadata(BOOK)).toBe('{"author":"Fresh"}');
  });

  it('removes a reset field from the stored entry and shows its placeholder again', async () => {
    await workspaceApi.setMetadata(BOOK, '{"author":"Cy","rights":"R"}');
    openDialog();
    await loaded();
    expect(input('author').value).toBe('Cy');
    expect(buttonsByText('Reset')).toHaveLength(2);
    click(buttonsByText('Reset')[0]);
    expect(input('author').value).toBe('');
    expect(input('author').placeholder).toBe('Ann (workspace)');
    expect(buttonsByText('Reset')).toHaveLength(1);
    await pause(700);
    expect(await workspaceApi.getMetadata(BOOK)).toBe('{"rights":"R"}');
  });

  it('stores an emptied field as the empty text and offers no Reset for it', async () => {
    await workspaceApi.setMetadata(BOOK, '{"author":"Cy"}');
    openDialog();
    await loaded();
    typeInto(input('author'), '');
    expect(buttonsByText('Reset')).toHaveLength(0);
    expect(input('author').placeholder).toBe('Ann (workspace)');
    await pause(700);
    expect(await workspaceApi.getMetadata(BOOK)).toBe('{"author":""}');
  });

  it('shows markup, quotes, long and right-to-left values as text and stores them exactly', async () => {
    const stored = {
      author: '<b>Bold</b> <img src=x onerror="alert(1)">',
      publisher: `"Quoted" 'single' \\ back`,
      description: 'x'.repeat(10_000),
      subject: 'שלום עולם',
      extra: { kept: true }
    };
    await workspaceApi.setMetadata(BOOK, JSON.stringify(stored));
    const props = boundProps({ open: true, scopeKey: BOOK, scopeLabel: 'Book: <i>Dawn</i>', inherited: inheritedFrom({}) });
    render(ExportMetadataDialog, props);
    await loaded();
    expect(document.querySelector('img')).toBeNull();
    expect(document.querySelector('[data-slot="dialog-title"]')?.textContent).toBe('Book: <i>Dawn</i>');
    expect(['author', 'publisher', 'description', 'subject'].map((field) => input(field).value)).toEqual([
      stored.author,
      stored.publisher,
      stored.description,
      stored.subject
    ]);
    typeInto(input('rights'), '© 2025 <Me>');
    await pause(700);
    expect(JSON.parse((await workspaceApi.getMetadata(BOOK))!)).toEqual({ ...stored, rights: '© 2025 <Me>' });
  });

  it.each([
    ['a JSON array', '["author"]', 'not a JSON object'],
    ['a JSON text', '"Ann"', 'not a JSON object'],
    ['JSON null', 'null', 'not a JSON object'],
    ['text that is not JSON', '{author: Ann', 'JSON'],
    ['an author that is a number', '{"author":5}', 'author is not a text']
  ])('says so when the stored entry is %s, and leaves it as it is', async (_case, stored, reason) => {
    await workspaceApi.setMetadata(BOOK, stored);
    log.clear();
    openDialog();
    await loaded();
    const message = document.querySelector('[role="alert"]');
    expect(message?.textContent).toContain('could not be read');
    expect(message?.textContent).toContain(reason);
    expect(document.querySelector('input')).toBeNull();
    await pause(600);
    expect(await workspaceApi.getMetadata(BOOK)).toBe(stored);
    expect(metadataWrites()).toEqual([]);
  });

  it('shows values kept while their write fails, also through a failed retry, and stores them with the next edit', async () => {
    // The book's entry cannot be written, as on a full disk.
    await dbRun(
      `CREATE TRIGGER refuse BEFORE INSERT ON metadata WHEN NEW.key = '${BOOK}' BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END`
    );
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const props = openDialog();
    await loaded();
    typeInto(input('author'), 'Kept Author');
    await pause(700);
    expect(await workspaceApi.getMetadata(BOOK)).toBeNull();

    await reopen(props);
    expect(input('author').value).toBe('Kept Author');
    // A retry that fails again leaves the fields as they are: not read anew, not drawn anew.
    const shown = input('author');
    await retryUnsavedWork();
    for (let i = 0; i < 5; i++) await settle();
    expect(input('author')).toBe(shown);
    expect(shown.value).toBe('Kept Author');

    await dbRun('DROP TRIGGER refuse');
    typeInto(input('publisher'), 'House');
    await pause(700);
    expect(await workspaceApi.getMetadata(BOOK)).toBe('{"author":"Kept Author","publisher":"House"}');
    vi.restoreAllMocks();
  });

  it('closes with its close button and with Escape', async () => {
    for (const close of [
      () => click(document.querySelector<HTMLElement>('[data-slot="dialog-close"]')!),
      () => document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))
    ]) {
      const props = openDialog();
      await loaded();
      close();
      await settle();
      expect(props.open).toBe(false);
      expect(document.querySelector('[data-slot="dialog-content"]')).toBeNull();
      cleanup();
    }
  });
});
