/**
 * One queue for every data-layer operation. Operations are chains of separate host commands,
 * and the page does not always wait for one before starting the next (the editor's save on a
 * chapter switch, for one). Interleaved, one operation's INSERT could land between another's
 * INSERT and its `lastInsertRowid`, or two adds could read the same sibling count. So each
 * operation runs alone, in the order the page called them.
 */

let running = 0;
let tail: Promise<void> = Promise.resolve();

function ignore(): void {}

/**
 * Runs `work` once every operation queued before it has settled, and settles as `work` does.
 * With nothing queued it starts at once, so its first command leaves before the caller resumes.
 * `work` must not call another queued operation (it would wait for itself); call the unqueued steps.
 */
export function runExclusive<T>(work: () => Promise<T>): Promise<T> {
  const started = running === 0 ? startNow(work) : tail.then(work);
  running += 1;
  // Counted down before the caller resumes, so a caller that awaited it finds the queue idle.
  const run = started.finally(() => {
    running -= 1;
  });
  tail = run.then(ignore, ignore);
  return run;
}

function startNow<T>(work: () => Promise<T>): Promise<T> {
  try {
    return work();
  } catch (reason) {
    return Promise.reject(reason);
  }
}

/** Wraps an operation so that each call goes through `runExclusive`. */
export function exclusive<A extends unknown[], R>(operation: (...args: A) => Promise<R>): (...args: A) => Promise<R> {
  return (...args: A) => runExclusive(() => operation(...args));
}
