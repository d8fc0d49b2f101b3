/**
 * Which reading of the workspace the editor's text belongs to. Text read before another
 * workspace file was opened, or before a snapshot was restored into the chapter, is stale:
 * a save made from it is dropped instead of overwriting what is stored now.
 */
let epoch = 0;

/** The epoch of what a load started now reads. */
export function contentEpoch(): number {
  return epoch;
}

/** Makes every text read so far stale; answers the epoch that ended, for `restoreContentEpoch`. */
export function startContentEpoch(): number {
  epoch += 1;
  return epoch - 1;
}

/** Undoes `startContentEpoch` when what started the new epoch was rolled back. */
export function restoreContentEpoch(previous: number): void {
  epoch = previous;
}
