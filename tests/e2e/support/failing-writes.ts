/**
 * What the tests of failing writes share: a small disk of their own to fill, the toasts and the
 * "Not saved" mark as the window shows them, and the files read back.
 */
import { execFileSync, spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { closeSync, mkdirSync, openSync, readFileSync, rmSync, writeSync } from 'node:fs';
import { join } from 'node:path';
import type { App } from './app';
import { clickIntoText, storedBlocks, typeText, until } from './workspace';

/** The text of the question asked before unsaved work is given up, or null while none is shown. */
export async function unsavedQuestion(app: App): Promise<string | null> {
  return app.execute(() => {
    const dialog = document.querySelector('[data-testid="unsaved-question"]');
    return dialog?.getAttribute('data-state') === 'open' ? (dialog.textContent ?? '') : null;
  });
}

/** The texts of the toasts on screen. */
export async function toasts(app: App): Promise<string[]> {
  return app.execute(() => [...document.querySelectorAll('[data-sonner-toast]')].map((t) => t.textContent?.trim() ?? ''));
}

export async function waitForToast(app: App, text: string): Promise<void> {
  await until(async () => (await toasts(app)).includes(text), `the toast "${text}"`);
}

/** The status bar's mark of a failed save and its tooltip, or null while nothing waits to be saved. */
export async function notSavedMark(app: App): Promise<{ text: string; title: string } | null> {
  return app.execute(() => {
    const mark = document.querySelector('[data-testid="not-saved"]');
    return mark ? { text: mark.textContent?.trim() ?? '', title: mark.getAttribute('title') ?? '' } : null;
  });
}

export function sha256(path: string): string {
  return createHash('sha256').update(readFileSync(path)).digest('hex');
}

/** The stored blocks of a chapter of the first book, or null while a read meets the application's write. */
export function blocksNow(path: string, chapterSlug = 'chapter-1'): string[] | null {
  try {
    return storedBlocks(path, 'series-1', 'book-1', chapterSlug);
  } catch {
    return null;
  }
}

/** Types `text` into the open chapter's empty text and waits until the file at `path` holds it. */
export async function typeUntilStored(app: App, path: string, text: string): Promise<void> {
  await clickIntoText(app);
  await typeText(app, text);
  await until(() => blocksNow(path)?.[0] === text, `"${text}" in the file`);
}

/**
 * Mounts a tmpfs of 512 KiB at `disk` (made if missing); answers false where that is not allowed
 * (it needs root), and the test is then skipped.
 */
export function mountSmallDisk(disk: string): boolean {
  mkdirSync(disk, { recursive: true });
  try {
    execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=512k', 'tmpfs', disk], { stdio: 'ignore' });
    return true;
  } catch {
    console.warn('SKIPPED: mounting a tmpfs needs root');
    return false;
  }
}

/** Fills the disk at `disk` to its last byte; answers the function that frees it again. */
export function fillDisk(disk: string): () => void {
  const filler = join(disk, 'filler');
  const fd = openSync(filler, 'w');
  try {
    for (const chunk = Buffer.alloc(4096); ; ) writeSync(fd, chunk);
  } catch {
    // The disk is full.
  } finally {
    closeSync(fd);
  }
  return () => rmSync(filler);
}

/**
 * Has another program read the workspace at `path` inside a transaction that stays open, as a
 * reader or a backup tool does: it holds SQLite's shared lock, so no write of the window can
 * commit. Resolves once the lock is held, with the function that ends the other program.
 */
export async function holdReadLock(path: string): Promise<() => Promise<void>> {
  const reader = spawn('sqlite3', [path], { stdio: ['pipe', 'pipe', 'inherit'] });
  reader.stdout.setEncoding('utf8');
  let said = '';
  const held = new Promise<void>((resolve, reject) => {
    reader.stdout.on('data', (chunk: string) => {
      said += chunk;
      if (said.includes('held')) resolve();
    });
    reader.on('exit', (code) => reject(new Error(`sqlite3 ended (${code}) before it held the lock`)));
  });
  reader.stdin.write('BEGIN;\nSELECT count(*) FROM chapters;\n.print held\n');
  await held;
  return async () => {
    const ended = new Promise((resolve) => reader.once('exit', resolve));
    reader.stdin.end();
    await ended;
  };
}
