/**
 * Script side of the host's file access. Every path must have been picked in a dialog of
 * ./dialog during this run; any other is refused with "forbidden path: " and the path.
 */
import {
  FS_COMMIT_STAGED,
  FS_DISCARD_STAGED,
  FS_EXISTS,
  FS_READ_FILE,
  FS_STAGE,
  FS_WRITE_FILE,
  type PathHeaders
} from './commands';
import { invoke, invokeRaw } from './core';

function pathHeaders(path: string, options?: object): PathHeaders {
  const headers: PathHeaders = { path: encodeURIComponent(path) };
  if (options !== undefined) headers.options = JSON.stringify(options);
  return headers;
}

/** The whole file's bytes, sent raw. Rejects with the host's text (which names the path). */
export function readFile(path: string, options?: object): Promise<Uint8Array> {
  return invokeRaw(FS_READ_FILE, pathHeaders(path, options));
}

/**
 * Creates or replaces the file at `path` with exactly `data`, sent raw. The host writes a
 * temporary file beside it and renames it over the target, so a failure leaves the old file whole.
 */
export async function writeFile(path: string, data: Uint8Array, options?: object): Promise<void> {
  await invokeRaw(FS_WRITE_FILE, pathHeaders(path, options), data);
}

/** Whether something exists at `path`. */
export function exists(path: string): Promise<boolean> {
  return invoke(FS_EXISTS, { path });
}

/**
 * Makes a new file beside the picked `path`, a copy of the file there if there is one, and
 * answers its path. It replaces `path` only through `commitStaged`, in one rename.
 */
export function stage(path: string): Promise<string> {
  return invoke(FS_STAGE, { path });
}

/** Renames the staged file over the path it was staged for. */
export async function commitStaged(staged: string): Promise<void> {
  await invoke(FS_COMMIT_STAGED, { path: staged });
}

/** Removes the staged file; the path it was staged for stays as it was. */
export async function discardStaged(staged: string): Promise<void> {
  await invoke(FS_DISCARD_STAGED, { path: staged });
}
