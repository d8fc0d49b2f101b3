/**
 * Script side of the host's file access. Every path must have been picked in a dialog of
 * ./dialog during this run; any other is refused with "forbidden path: " and the path.
 */
import { invoke, invokeRaw } from './core';

function pathHeaders(path: string, options?: object): Record<string, string> {
  const headers: Record<string, string> = { path: encodeURIComponent(path) };
  if (options !== undefined) headers.options = JSON.stringify(options);
  return headers;
}

/** The whole file's bytes, sent raw. Rejects with the host's text (which names the path). */
export function readFile(path: string, options?: object): Promise<Uint8Array> {
  return invokeRaw('fs:read_file', pathHeaders(path, options));
}

/**
 * Creates or replaces the file at `path` with exactly `data`, sent raw. The host writes a
 * temporary file beside it and renames it over the target, so a failure leaves the old file whole.
 */
export async function writeFile(path: string, data: Uint8Array, options?: object): Promise<void> {
  await invokeRaw('fs:write_file', pathHeaders(path, options), data);
}

/** Whether something exists at `path`. */
export function exists(path: string): Promise<boolean> {
  return invoke<boolean>('fs:exists', { path });
}

/**
 * Makes a new file beside the picked `path`, a copy of the file there if there is one, and
 * answers its path. It replaces `path` only through `commitStaged`, in one rename.
 */
export function stage(path: string): Promise<string> {
  return invoke<string>('fs:stage', { path });
}

/** Renames the staged file over the path it was staged for. */
export async function commitStaged(staged: string): Promise<void> {
  await invoke('fs:commit_staged', { path: staged });
}

/** Removes the staged file; the path it was staged for stays as it was. */
export async function discardStaged(staged: string): Promise<void> {
  await invoke('fs:discard_staged', { path: staged });
}
