/** One transaction around several commands of a queued operation. */
import { dbRun } from './commands';

function ignore(): void {}

/**
 * Runs `steps` inside a savepoint, so their writes land together or not at all: a failure rolls
 * them back and rejects with its own text. A savepoint is a transaction of its own outside one,
 * and nests inside the transaction of a caller (the import fills a whole file in one). Only for
 * queued operations: a command of another operation landing in between would join it. `steps`
 * must use the unqueued steps.
 */
export async function inTransaction<T>(steps: () => Promise<T>): Promise<T> {
  await dbRun('SAVEPOINT steps');
  try {
    const result = await steps();
    await dbRun('RELEASE steps');
    return result;
  } catch (error) {
    await dbRun('ROLLBACK TO steps').catch(ignore);
    await dbRun('RELEASE steps').catch(ignore);
    throw error;
  }
}
