/**
 * Saves that failed and have not been followed by a success, by what they were saving. The
 * writers report here; the window shows a mark while any stands and announces each run once.
 */

/** What a save writes: the chapter text, the settings, or export metadata. */
export type SaveArea = 'text' | 'settings' | 'metadata';

/** The error of each area's latest save, while no later save of it has succeeded. */
export const failedSaves: Partial<Record<SaveArea, unknown>> = $state({});

type RunListener = (area: SaveArea, error: unknown) => void;

const runListeners = new Set<RunListener>();

/**
 * Calls `listener` when a save of an area fails after its last save succeeded: once per run of
 * failures, however many saves fail in it. Returns the function that removes it.
 */
export function onSaveFailureRun(listener: RunListener): () => void {
  runListeners.add(listener);
  return () => runListeners.delete(listener);
}

export function reportSaveFailure(area: SaveArea, error: unknown): void {
  const startsRun = !(area in failedSaves);
  failedSaves[area] = error;
  if (startsRun) for (const listener of runListeners) listener(area, error);
}

export function reportSaveSuccess(area: SaveArea): void {
  delete failedSaves[area];
}

/** Forgets every failure, for another workspace whose saves have not failed yet. */
export function forgetSaveFailures(): void {
  for (const area of Object.keys(failedSaves) as SaveArea[]) delete failedSaves[area];
}
