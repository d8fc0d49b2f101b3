/**
 * What the user reads when something could not be done to a file: a sentence that names the file
 * and the action, with the system's or SQLite's own text kept as its detail.
 */

/** The last component of a path, with its extension. */
export function fileNameOf(path: string): string {
  return path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
}

/** A name as the messages quote it. */
export function quoted(name: string): string {
  return `\u201c${name}\u201d`;
}

/** The text of an error, as the host or the page gave it. */
export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === 'string' ? error : String(error);
}

/** The host's text for a write to a workspace file that was moved or deleted while it was open. */
const MOVED_FILE = 'the file was moved or deleted';

/** Whether `error` is a write refused because the open workspace file was moved or deleted. */
export function isMovedFileError(error: unknown): boolean {
  return errorText(error).includes(MOVED_FILE);
}

/** The sentence for a workspace file that was moved or deleted while it was open. */
export function movedFileText(path: string): string {
  return `${quoted(fileNameOf(path))} was moved or deleted. Use Save As to keep your work.`;
}

const REASONS: readonly [pattern: RegExp, reason: string][] = [
  [/No space left on device|database or disk is full|File too large|Disk quota exceeded/iu, 'no space left on the disk'],
  [/Permission denied|Operation not permitted|Read-only file system|readonly database/iu, 'the folder or file is read-only'],
  // SQLite's text when it cannot make its journal beside the file, in a folder that takes no new file.
  [/^unable to open database file$/u, 'the folder or file is read-only'],
  [/No such file or directory/u, 'the folder or file does not exist']
];

/**
 * The part of a failure's text that the system or SQLite gave: without the host's "failed to
 * write file at path: … with error: " lead and without the statement quoted after " in: ".
 */
export function failureDetail(error: unknown): string {
  const text = errorText(error);
  const system = /with error: (.*)$/su.exec(text);
  return (system ? system[1] : text).split(' in: ')[0];
}

/** "<reason> (<detail>)" in plain words where the failure is a known one, else the detail alone. */
export function failureReason(error: unknown): string {
  const detail = failureDetail(error);
  const reason = REASONS.find(([pattern]) => pattern.test(detail))?.[1];
  return reason === undefined ? detail : `${reason} (${detail})`;
}

/** What was being done to a file the user picked. */
export type FileAction = 'written' | 'read' | 'imported';

/**
 * A failure to do `action` to the file at `path`; its message is the sentence for the user, and
 * `cause` the host's or SQLite's error.
 */
export class FileFailure extends Error {
  constructor(
    readonly action: FileAction,
    readonly path: string,
    override readonly cause: unknown
  ) {
    super(`${quoted(fileNameOf(path))} could not be ${action}: ${failureReason(cause)}.`);
  }
}

/** Runs `work`; its failure becomes a FileFailure naming `path` and `action`. */
export async function naming<T>(action: FileAction, path: string, work: () => Promise<T>): Promise<T> {
  try {
    return await work();
  } catch (error) {
    throw error instanceof FileFailure ? error : new FileFailure(action, path, error);
  }
}
