/**
 * Which reading of the workspace the editor's text belongs to. Text read before another
 * workspace file was opened, or before a snapshot was restored into the chapter, is stale:
 * a save made from it is dropped instead of overwriting what is stored now.
 */
let epoch = 0;

/** Which workspace file is open: it changes only when another file takes the open one's place. */
let workspaceGeneration = 0;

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

/** The open workspace file's generation: work kept for one file is never written into another. */
export function workspaceEpoch(): number {
  return workspaceGeneration;
}

/**
 * Another file is about to take the open one's place: text read so far is stale, and so is work
 * kept for the file before. Answers the function that undoes it, for a switch that failed.
 */
export function startWorkspaceEpoch(): () => void {
  const previousContent = startContentEpoch();
  const previousWorkspace = workspaceGeneration;
  workspaceGeneration += 1;
  return () => {
    restoreContentEpoch(previousContent);
    workspaceGeneration = previousWorkspace;
  };
}
