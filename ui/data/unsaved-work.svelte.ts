/**
 * Work whose last write failed, kept until a write of it succeeds: each chapter's text, and each
 * metadata value (the settings, the export metadata of the workspace, a series, a book). Kept
 * work is written again on the next successful save of anything, on `retryUnsavedWork`, and
 * every few seconds while any is kept. The window shows a mark while any is kept and announces
 * each run of failures once.
 */
import { saveChapterContentSteps, setMetadataSteps } from './chapters';
import { workspaceEpoch } from './epoch';
import { runExclusive } from './serial';
import type { ChapterContent } from './types';

/** What a write stores: a chapter's text, the settings, or export metadata. */
export type SaveArea = 'text' | 'settings' | 'metadata';

/** One thing a write stores; kept work is listed by it. */
export type SaveTarget =
  | { kind: 'chapter'; seriesSlug: string; bookSlug: string; chapterSlug: string }
  | { kind: 'metadata'; key: string };

/** What the window is told of one kept target. */
export interface UnsavedItem {
  target: SaveTarget;
  area: SaveArea;
  /** The latest failure's error. */
  error: unknown;
}

/** How long kept work waits between tries while failures last. */
export const RETRY_INTERVAL_MS = 5_000;

/** One kept target: what the window is told of it, and how its value is written again. */
interface KeptWork extends UnsavedItem {
  value: unknown;
  /** Writes `value` into the file it was kept for; false when another file is open now. */
  write: () => Promise<boolean>;
}

/** Kept work by target, also for the window's mark; replaced whole on every change. */
let kept: Record<string, KeptWork> = $state.raw({});
/** The newest write started per target, and how many are still running. */
const latestAttempt = new Map<string, number>();
const running = new Map<string, number>();
let attempts = 0;
let retryTimer: ReturnType<typeof setTimeout> | undefined;

type RunListener = (area: SaveArea, error: unknown) => void;
const runListeners = new Set<RunListener>();

function targetId(target: SaveTarget): string {
  return target.kind === 'chapter'
    ? `chapter:${target.seriesSlug}/${target.bookSlug}/${target.chapterSlug}`
    : `metadata:${target.key}`;
}

/** The area a metadata key belongs to: "settings" is the settings, every other key export metadata. */
export function metadataArea(key: string): SaveArea {
  return key === 'settings' ? 'settings' : 'metadata';
}

/** Every kept target, oldest failure first. */
export function unsavedItems(): UnsavedItem[] {
  return Object.values(kept).map(({ target, area, error }) => ({ target, area, error }));
}

/** Whether any work is kept. */
export function hasUnsavedWork(): boolean {
  return Object.keys(kept).length > 0;
}

/**
 * Calls `listener` when a write of an area fails while no work of that area is kept: once per
 * run of failures, however many writes fail in it. Returns the function that removes it.
 */
export function onSaveFailureRun(listener: RunListener): () => void {
  runListeners.add(listener);
  return () => runListeners.delete(listener);
}

function keep(id: string, work: KeptWork): void {
  const startsRun = !Object.values(kept).some((other) => other.area === work.area);
  kept = { ...kept, [id]: work };
  if (startsRun) for (const listener of runListeners) listener(work.area, work.error);
  retryTimer ??= setTimeout(retryOnTimer, RETRY_INTERVAL_MS);
}

function release(id: string): void {
  if (!(id in kept)) return;
  const { [id]: _released, ...rest } = kept;
  kept = rest;
  if (!hasUnsavedWork()) stopRetrying();
}

function stopRetrying(): void {
  clearTimeout(retryTimer);
  retryTimer = undefined;
}

function retryOnTimer(): void {
  retryTimer = undefined;
  void retryUnsavedWork();
  if (hasUnsavedWork()) retryTimer = setTimeout(retryOnTimer, RETRY_INTERVAL_MS);
}

/** One target of a write, with the value written and how that value is written again if it fails. */
interface Attempted {
  target: SaveTarget;
  area: SaveArea;
  value: unknown;
  keptWrite: () => Promise<boolean>;
}

/**
 * Runs `write`, which stores each item's value at its target (answering false when it skipped
 * stale values), and keeps every value with its `keptWrite` when it fails. Only the newest write
 * of a target decides whether it is kept; a skipped one changes nothing. Rejects with the write's
 * error.
 */
async function attempt(items: readonly Attempted[], write: () => Promise<boolean>): Promise<void> {
  const started = items.map((item) => {
    const id = targetId(item.target);
    const number = ++attempts;
    latestAttempt.set(id, number);
    running.set(id, (running.get(id) ?? 0) + 1);
    return { id, number, item };
  });
  let stored: boolean;
  try {
    stored = await write();
  } catch (error) {
    for (const { id, number, item } of started) {
      if (latestAttempt.get(id) === number) keep(id, { target: item.target, area: item.area, value: item.value, error, write: item.keptWrite });
    }
    throw error;
  } finally {
    for (const { id } of started) running.set(id, running.get(id)! - 1);
  }
  if (!stored) return;
  for (const { id, number } of started) if (latestAttempt.get(id) === number) release(id);
  // A write that gets through says the disk takes writes again.
  if (hasUnsavedWork()) void retryUnsavedWork();
}

/** `steps` as one queued operation, only while the file that was open at this call still is. */
function inThisWorkspace(steps: () => Promise<unknown>): () => Promise<boolean> {
  const epoch = workspaceEpoch();
  return () =>
    runExclusive(async () => {
      if (workspaceEpoch() !== epoch) return false;
      await steps();
      return true;
    });
}

/**
 * Writes a chapter's text, read in `contentEpoch` (see `saveChapterContent`): stale text is not
 * written, and text whose write fails is kept. Rejects with the data layer's error.
 */
export function saveChapterText(
  seriesSlug: string,
  bookSlug: string,
  chapterSlug: string,
  content: ChapterContent,
  contentEpoch: number
): Promise<void> {
  const target: SaveTarget = { kind: 'chapter', seriesSlug, bookSlug, chapterSlug };
  // Kept text stays valid while its file is open, whatever was restored into other chapters.
  const keptWrite = inThisWorkspace(() => saveChapterContentSteps(seriesSlug, bookSlug, chapterSlug, content));
  return attempt([{ target, area: 'text', value: content, keptWrite }], () =>
    runExclusive(() => saveChapterContentSteps(seriesSlug, bookSlug, chapterSlug, content, contentEpoch))
  );
}

/** Stores `value` under the metadata `key`; a value whose write fails is kept. Rejects with the error. */
export function saveMetadataValue(key: string, value: string): Promise<void> {
  const write = inThisWorkspace(() => setMetadataSteps(key, value));
  return attempt([{ target: { kind: 'metadata', key }, area: metadataArea(key), value, keptWrite: write }], write);
}

/** One chapter's new text in `saveChapterTextsTogether`, and how it is written alone if that fails. */
export interface ChapterText {
  seriesSlug: string;
  bookSlug: string;
  chapterSlug: string;
  content: ChapterContent;
  /** Writes this chapter's text alone, into the file open now. */
  writeAlone: () => Promise<void>;
}

/**
 * Writes several chapters' texts with `writeAll`, all or none; when it fails each text is kept,
 * to be written by its `writeAlone`. Text kept for those chapters before is superseded either way.
 * Rejects with the write's error.
 */
export function saveChapterTextsTogether(texts: readonly ChapterText[], writeAll: () => Promise<void>): Promise<void> {
  const items = texts.map(({ seriesSlug, bookSlug, chapterSlug, content, writeAlone }) => ({
    target: { kind: 'chapter', seriesSlug, bookSlug, chapterSlug } as const,
    area: 'text' as const,
    value: content,
    keptWrite: inThisWorkspace(writeAlone)
  }));
  return attempt(items, () =>
    runExclusive(async () => {
      await writeAll();
      return true;
    })
  );
}

/** The text kept for a chapter whose write failed, or undefined when none is kept. */
export function unsavedChapterContent(seriesSlug: string, bookSlug: string, chapterSlug: string): ChapterContent | undefined {
  return kept[targetId({ kind: 'chapter', seriesSlug, bookSlug, chapterSlug })]?.value as ChapterContent | undefined;
}

/** The value kept for a metadata key whose write failed, or undefined when none is kept. */
export function unsavedMetadataValue(key: string): string | undefined {
  return kept[targetId({ kind: 'metadata', key })]?.value as string | undefined;
}

/**
 * Writes all kept work again, each target at most once at a time (a write of it still running
 * decides for it), and resolves once every write has settled. Never rejects.
 */
export async function retryUnsavedWork(): Promise<void> {
  const writes: Promise<void>[] = [];
  for (const [id, work] of Object.entries(kept)) {
    if ((running.get(id) ?? 0) > 0) continue;
    const { target, area, value, write } = work;
    writes.push(attempt([{ target, area, value, keptWrite: write }], write).catch(ignore));
  }
  await Promise.all(writes);
}

function ignore(): void {}

/** Drops all kept work: the workspace it was kept for is no longer open. */
export function forgetUnsavedWork(): void {
  kept = {};
  stopRetrying();
}
