import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  AUTOMATION_ANSWER_DIALOG,
  AUTOMATION_NOOP,
  AUTOMATION_SHOWN_DIALOGS,
  DB_COPY_TO,
  DB_EXPORT,
  DB_OPEN,
  DB_RUN_BATCH,
  DIALOG_OPEN,
  DIALOG_SAVE,
  FS_READ_FILE,
  FS_WRITE_FILE,
  hostCommand,
  type NoHeaders,
  type PathHeaders,
  type RawHostCommand
} from '../../ui/host/commands';
import { type App, invokeFromPage, launchApp } from './support/app';

/** Sends a command with a raw body from the page, as ui/host/fs.ts does. */
async function invokeRawFromPage(
  app: App,
  command: RawHostCommand<PathHeaders | NoHeaders>,
  path?: string,
  body?: number[]
): Promise<{ bytes?: number[]; err?: string }> {
  return app.executeAsync(
    (command: string, path: string | null, body: number[] | null, done: (r: { bytes?: number[]; err?: string }) => void) => {
      const ipc = (
        window as unknown as {
          __QUOR_IPC__: { invokeRaw(c: string, h: Record<string, string>, b?: Uint8Array): Promise<ArrayBuffer> };
        }
      ).__QUOR_IPC__;
      ipc
        .invokeRaw(command, path === null ? {} : { path: encodeURIComponent(path) }, body ? Uint8Array.from(body) : undefined)
        .then(
          (bytes) => done({ bytes: Array.from(new Uint8Array(bytes)) }),
          (e: unknown) => done({ err: e instanceof Error ? e.message : String(e) })
        );
    },
    command.name,
    path ?? null,
    body ?? null
  );
}

describe('dialogs and file access in the window', () => {
  let app: App;
  const folder = mkdtempSync(join(tmpdir(), 'quor-e2e-files-'));

  beforeAll(async () => {
    app = await launchApp();
  });

  afterAll(async () => {
    await app?.deleteSession();
    rmSync(folder, { recursive: true, force: true });
  });

  it('creates a new workspace file at the path a scripted save dialog answers', async () => {
    const path = join(folder, 'Mein Roman "1".quor');
    expect(await invokeFromPage(app, AUTOMATION_ANSWER_DIALOG, { answer: path })).toEqual({ ok: null });
    expect(await invokeFromPage(app, DIALOG_SAVE, { options: { defaultPath: 'mein-roman.quor' } })).toEqual({
      ok: path
    });
    expect(await invokeFromPage(app, DB_OPEN, { path })).toEqual({ ok: null });
    expect(
      await invokeFromPage(app, DB_RUN_BATCH, {
        statements: ['CREATE TABLE workspace (id INTEGER PRIMARY KEY, name TEXT)', "INSERT INTO workspace VALUES (1, 'W')"]
      })
    ).toEqual({ ok: null });
    expect(readFileSync(path).subarray(0, 16).toString('latin1')).toBe('SQLite format 3\0');

    // The chosen path is now writable and readable with raw bytes, and nothing else is.
    const bytes = [0, 1, 127, 128, 255];
    expect(await invokeRawFromPage(app, FS_WRITE_FILE, path, bytes)).toEqual({
      bytes: Array.from(new TextEncoder().encode('null'))
    });
    expect(await invokeRawFromPage(app, FS_READ_FILE, path)).toEqual({ bytes });
    expect(await invokeFromPage(app, AUTOMATION_SHOWN_DIALOGS)).toMatchObject({
      ok: [{ kind: 'save', defaultName: 'mein-roman.quor' }]
    });
  });

  it('copies the open workspace to the path the save dialog answered, its bytes never in the page', async () => {
    const original = join(folder, 'original.quor');
    const copy = join(folder, 'Kopie "2".quor');
    expect(await invokeFromPage(app, DB_OPEN, { path: original })).toEqual({ ok: null });
    await invokeFromPage(app, DB_RUN_BATCH, {
      statements: ['CREATE TABLE t (a)', 'INSERT INTO t SELECT zeroblob(100000)', "INSERT INTO t VALUES ('last')"]
    });
    const typed = join(folder, 'typed-copy.quor');
    expect(await invokeFromPage(app, DB_COPY_TO, { path: typed })).toEqual({ err: `forbidden path: ${typed}` });
    expect(existsSync(typed)).toBe(false);

    await invokeFromPage(app, AUTOMATION_ANSWER_DIALOG, { answer: copy });
    expect(await invokeFromPage(app, DIALOG_SAVE, { options: { defaultPath: 'original.quor' } })).toEqual({ ok: copy });
    expect(await invokeFromPage(app, DB_COPY_TO, { path: copy })).toEqual({ ok: null });
    expect(readFileSync(copy).equals(readFileSync(original))).toBe(true);
    // The export, for other callers, comes raw through the same window.
    expect(await invokeRawFromPage(app, DB_EXPORT)).toEqual({ bytes: Array.from(readFileSync(original)) });
    // The test build answers its round-trip floor.
    expect(await invokeFromPage(app, AUTOMATION_NOOP)).toEqual({ ok: null });
  });

  it('refuses a path that was never picked', async () => {
    const typed = join(folder, 'typed.quor');
    expect(await invokeRawFromPage(app, FS_READ_FILE, '/etc/hostname')).toEqual({
      err: 'forbidden path: /etc/hostname'
    });
    expect(await invokeRawFromPage(app, FS_WRITE_FILE, typed, [1])).toEqual({ err: `forbidden path: ${typed}` });
    expect(existsSync(typed)).toBe(false);
  });

  it('refuses a cancelled pick, the log command and a handle-based read', async () => {
    const meant = join(folder, 'meant.quor');
    await invokeFromPage(app, AUTOMATION_ANSWER_DIALOG, { answer: null });
    expect(await invokeFromPage(app, DIALOG_OPEN, { options: { filters: [{ name: 'Quor', extensions: ['quor'] }] } })).toEqual({
      ok: null
    });
    expect(await invokeRawFromPage(app, FS_READ_FILE, meant)).toEqual({ err: `forbidden path: ${meant}` });
    expect(await invokeFromPage(app, hostCommand('log:log'), { level: 3, message: 'x' })).toEqual({
      err: 'Command log:log not allowed by ACL'
    });
    expect(await invokeFromPage(app, hostCommand('fs:read'), { rid: 1, len: 10 })).toEqual({ err: 'Command fs:read not allowed by ACL' });
  });
});
