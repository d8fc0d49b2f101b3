/**
 * Work whose last write failed, kept until a write of it succeeds: each chapter's text, each
 * version of a chapter the user saved for its history, and each metadata value (the settings,
 * the export metadata of the workspace, a series, a book). Kept work is written again on the next
 * successful save of anything, on `retryUnsavedWork`, and every few seconds while any is kept.
 * The window shows a mark while any is kept and announces each run of failures once. These are
 * the one way the page writes a chapter's text, a snapshot it asks for, and a metadata value.
 */
import { saveChapterContentSteps, setMetadataSteps, snapshotChapterSteps, storedChapterTextSteps } from './chapters';
import { serializeContent } from './content';
import { workspaceEpoch } from './epoch';
import { bookMetadataKey, seriesMetadataKey } from './metadata-keys';
import { runExclusive } from './serial';
import type { ChapterContent } from './types';

/** What a write stores: a chapter's text, the settings, or export metadata. */
export type SaveArea = 'text' | 'settings' | 'metadata';

/** One thing a write stores; kept work is listed by it. A snapshot is a version of the chapter's text for its history. */
export type SaveTarget =
  | { kind: 'chapter' | 'snapshot'; seriesSlug: string; bookSlug: string; chapterSlug: string }
  | { kind: 'metadata'; key: string };

/** A series, a book in it, or a chapter in that, by slugs. */
export interface ItemAddress {
  seriesSlug: string;
  bookSlug?: string;
  chapterSlug?: string;
}

/** What the window is told of one kept target. */
export interface UnsavedItem {
  target: SaveTarget;
  area: SaveArea;
  /** The latest failure's error. */
  error: unknown;
}

/** How long kept work waits between tries while failures last. */
export const RETRY_INTERVAL_MS = 5_000;

/**
 * Stores a value, as one queued operation; answers false when it skipped it: stale, or
 * `superseded` (asked when its turn comes) by a newer write of its target.
 */
type Write = (superseded: () => boolean) => Promise<boolean>;

/** One kept target: what the window is told of it, and how its value is written again. */
interface KeptWork extends UnsavedItem {
  value: unknown;
  /** Writes `value` into the file it was kept for; skipped when another file is open now. */
  write: Write;
}

/** Kept work by target, the latest failure last, also for the window's mark; replaced whole on every change. */
let kept: Record<string, KeptWork> = $state.raw({});
/** Waiting for kept work to be gone; see `whenNothingUnsaved`. */
let emptiedWaiters: (() => void)[] = [];
/** The newest write started per target, and how many are still running. */
const latestAttempt = new Map<string, number>();
const running = new Map<string, number>();
let attempts = 0;
let retryTimer: ReturnType<typeof setTimeout> | undefined;

type RunListener = (area: SaveArea, error: unknown) => void;
const runListeners = new Set<RunListener>();

function targetId(target: SaveTarget): string {
  return target.kind === 'metadata'
    ? `metadata:${target.key}`
    : `${target.kind}:${target.seriesSlug}/${target.bookSlug}/${target.chapterSlug}`;
}

/** Whether a target's id lies under the item at `address`: its chapters' texts and snapshots, its export metadata. */
function underItem({ seriesSlug, bookSlug, chapterSlug }: ItemAddress): (id: string) => boolean {
  const path = [seriesSlug, bookSlug, chapterSlug].filter((slug) => slug !== undefined).join('/');
  // Slugs hold no "/", so a prefix ending in one takes exactly what lies inside.
  const inChapters = (id: string) =>
    ['chapter', 'snapshot'].some((kind) => (chapterSlug !== undefined ? id === `${kind}:${path}` : id.startsWith(`${kind}:${path}/`)));
  const inMetadata = (id: string) => {
    if (chapterSlug !== undefined) return false;
    if (bookSlug !== undefined) return id === `metadata:${bookMetadataKey(seriesSlug, bookSlug)}`;
    return id === `metadata:${seriesMetadataKey(seriesSlug)}` || id.startsWith(`metadata:${bookMetadataKey(seriesSlug, '')}`);
  };
  return (id) => inChapters(id) || inMetadata(id);
}

/** The area a metadata key belongs to: "settings" is the settings, every other key export metadata. */
export function metadataArea(key: string): SaveArea {
  return key === 'settings' ? 'settings' : 'metadata';
}

/** Every kept target, the one whose latest try failed last at the end. */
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

/**
 * Resolves once no work is kept: at once when none is, else when the last of it is stored, or
 * given up with its workspace or its item.
 */
export function whenNothingUnsaved(): Promise<void> {
  if (!hasUnsavedWork()) return Promise.resolve();
  return new Promise((resolve) => emptiedWaiters.push(resolve));
}

function setKept(next: Record<string, KeptWork>): void {
  kept = next;
  if (hasUnsavedWork()) return;
  stopRetrying();
  const waiters = emptiedWaiters;
  emptiedWaiters = [];
  for (const resolve of waiters) resolve();
}

function without(id: string): Record<string, KeptWork> {
  const { [id]: _dropped, ...rest } = kept;
  return rest;
}

function keep(id: string, work: KeptWork): void {
  const startsRun = !Object.values(kept).some((other) => other.area === work.area);
  // Taken out and put back at the end: the order is that of the latest failures.
  setKept({ ...without(id), [id]: work });
  if (startsRun) for (const listener of runListeners) listener(work.area, work.error);
  retryTimer ??= setTimeout(retryOnTimer, RETRY_INTERVAL_MS);
}

function release(id: string): void {
  if (id in kept) setKept(without(id));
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

/** One target of a write: the value kept and how it is written again, should the write fail. */
interface Attempted {
  target: SaveTarget;
  area: SaveArea;
  /** The value to keep, read when the write fails. */
  keptValue: () => unknown;
  keptWrite: Write;
}

/**
 * Runs `write`, which stores a value at each item's target, and when it fails keeps each value
 * with its `keptWrite`. Only the newest write of a target decides whether it is kept; a skipped
 * one changes nothing. A write of one target is skipped when a newer one of it came meanwhile;
 * a write of several (all or none) is not. Rejects with the write's error.
 */
async function attemptAll(items: readonly Attempted[], write: Write): Promise<void> {
  const started = items.map((item) => {
    const id = targetId(item.target);
    const number = ++attempts;
    latestAttempt.set(id, number);
    running.set(id, (running.get(id) ?? 0) + 1);
    return { id, number, item };
  });
  const isLatest = ({ id, number }: { id: string; number: number }) => latestAttempt.get(id) === number;
  let stored: boolean;
  try {
    stored = await write(() => started.length === 1 && !isLatest(started[0]));
  } catch (error) {
    for (const attempted of started) {
      const { target, area, keptValue, keptWrite } = attempted.item;
      if (isLatest(attempted)) keep(attempted.id, { target, area, error, value: keptValue(), write: keptWrite });
    }
    throw error;
  } finally {
    for (const { id } of started) running.set(id, running.get(id)! - 1);
  }
  if (!stored) return;
  for (const attempted of started) if (isLatest(attempted)) release(attempted.id);
  // A write that gets through says the disk takes writes again.
  if (hasUnsavedWork()) void retryUnsavedWork();
}

/** `attemptAll` of one target. */
function attempt(target: SaveTarget, area: SaveArea, write: Write, keptValue: () => unknown, keptWrite: Write): Promise<void> {
  return attemptAll([{ target, area, keptValue, keptWrite }], write);
}

/**
 * `steps` as one queued write, only while the file that was open at this call still is, and
 * unless a newer write of the target came meanwhile: while the file waits for a lock, writes of
 * one chapter typed in pauses do not queue up, each waiting its turn for the lock.
 */
function inThisWorkspace(steps: () => Promise<unknown>): Write {
  const epoch = workspaceEpoch();
  return (superseded) =>
    runExclusive(async () => {
      if (workspaceEpoch() !== epoch || superseded()) return false;
      await steps();
      return true;
    });
}

/**
 * Replaces a chapter's stored text with `content`; a chapter that does not exist is no error
 * (nothing is written). Given the `contentEpoch` the text was read in, stale text is not written.
 * Text whose write fails is kept. Rejects with the data layer's error.
 */
export function saveChapterText(
  seriesSlug: string,
  bookSlug: string,
  chapterSlug: string,
  content: ChapterContent | null,
  contentEpoch?: number
): Promise<void> {
  const target: SaveTarget = { kind: 'chapter', seriesSlug, bookSlug, chapterSlug };
  return attempt(
    target,
    'text',
    (superseded) =>
      runExclusive(async () => !superseded() && saveChapterContentSteps(seriesSlug, bookSlug, chapterSlug, content, contentEpoch)),
    () => content,
    // Kept text stays valid while its file is open, whatever was restored into other chapters.
    inThisWorkspace(() => saveChapterContentSteps(seriesSlug, bookSlug, chapterSlug, content))
  );
}

/**
 * Adds the version of a chapter the user saved to its history (unless the newest snapshot holds
 * it already): the text kept for the chapter while its write fails, else the text stored. A
 * snapshot that cannot be stored is kept with that text until it can. Rejects with the data
 * layer's error ("chapter '<slug>' not found" for a chapter that does not exist).
 */
export function saveChapterSnapshot(seriesSlug: string, bookSlug: string, chapterSlug: string): Promise<void> {
  const keptText = unsavedChapterContent(seriesSlug, bookSlug, chapterSlug);
  // The stored form of the version; null for the text stored now.
  let version: string | null = keptText === undefined ? null : serializeContent(keptText);
  const snapshot = (): Promise<void> => snapshotChapterSteps(seriesSlug, bookSlug, chapterSlug, version);
  return attempt(
    { kind: 'snapshot', seriesSlug, bookSlug, chapterSlug },
    'text',
    () =>
      runExclusive(async () => {
        try {
          await snapshot();
        } catch (error) {
          // Kept as the text stored now: later saves must not change the version asked for.
          version ??= await storedChapterTextSteps(seriesSlug, bookSlug, chapterSlug).catch(() => null);
          throw error;
        }
        return true;
      }),
    () => version,
    inThisWorkspace(snapshot)
  );
}

/** One chapter's new text in `saveChapterTextsTogether`, with its text before for its history. */
export interface ReplacedChapterText {
  seriesSlug: string;
  bookSlug: string;
  chapterSlug: string;
  /** The text before, as stored: a version for the history. */
  before: string;
  content: ChapterContent;
}

/**
 * Writes several chapters' texts with `writeAll`, which keeps each one's text before in its
 * history first, all or none. When it fails, each chapter's text before is kept as a version for
 * its history and its new text as its text, each written again as any kept work is. Work kept for
 * those chapters before is superseded either way. Rejects with the write's error.
 */
export function saveChapterTextsTogether(texts: readonly ReplacedChapterText[], writeAll: () => Promise<void>): Promise<void> {
  const items = texts.flatMap(({ seriesSlug, bookSlug, chapterSlug, before, content }): Attempted[] => [
    {
      target: { kind: 'snapshot', seriesSlug, bookSlug, chapterSlug },
      area: 'text',
      keptValue: () => before,
      keptWrite: inThisWorkspace(() => snapshotChapterSteps(seriesSlug, bookSlug, chapterSlug, before))
    },
    {
      target: { kind: 'chapter', seriesSlug, bookSlug, chapterSlug },
      area: 'text',
      keptValue: () => content,
      keptWrite: inThisWorkspace(() => saveChapterContentSteps(seriesSlug, bookSlug, chapterSlug, content))
    }
  ]);
  return attemptAll(items, () =>
    runExclusive(async () => {
      await writeAll();
      return true;
    })
  );
}

/** Stores `value` under the metadata `key`, replacing any value there; a value whose write fails is kept. Rejects with the error. */
export function saveMetadataValue(key: string, value: string): Promise<void> {
  const write = inThisWorkspace(() => setMetadataSteps(key, value));
  return attempt({ kind: 'metadata', key }, metadataArea(key), write, () => value, write);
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
    writes.push(attempt(work.target, work.area, work.write, () => work.value, work.write).catch(ignore));
  }
  await Promise.all(writes);
}

function ignore(): void {}

/** Drops all kept work: the workspace it was kept for is no longer open. */
export function forgetUnsavedWork(): void {
  setKept({});
}

/**
 * Drops the work kept under the item at `address`, which was deleted, also that of writes still
 * running: nothing of it may land in an item made later with the same slugs.
 */
export function forgetUnsavedWorkUnder(address: ItemAddress): void {
  const under = underItem(address);
  for (const id of [...latestAttempt.keys()]) if (under(id)) latestAttempt.delete(id);
  setKept(Object.fromEntries(Object.entries(kept).filter(([id]) => !under(id))));
}
