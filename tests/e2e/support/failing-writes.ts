/**
 * What the tests of failing writes share: a small disk of their own to fill, the toasts and the
 * "Not saved" mark as the window shows them, and the files read back.
 */
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { closeSync, mkdirSync, openSync, readFileSync, rmSync, writeSync } from 'node:fs';
import { join } from 'node:path';
import type { App } from './app';
import { clickIntoText, storedBlocks, typeText, until } from './workspace';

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
