/**
 * The platform calls that exports and the import make: the native dialogs,
 * whole-file read and write, and the facade's record of the open file.
 */
export interface DialogFilter {
  name: string;
  extensions: string[];
}

// Filled in once the host's dialog and file commands are available to the page.
function unavailable(what: string): never {
  throw new Error(`${what} is not available`);
}

/** The platform's save dialog: the chosen path, or null when cancelled. */
export async function showSaveDialog(options: { defaultPath: string; filters?: DialogFilter[] }): Promise<string | null> {
  return unavailable(`save dialog (${options.defaultPath})`);
}

/** The platform's open dialog for one file: the picked path, or null when cancelled. */
export async function showOpenDialog(options: { filters: DialogFilter[] }): Promise<string | null> {
  return unavailable(`open dialog (${options.filters.length} filters)`);
}

/** All bytes of a file picked in a dialog during this run. */
export async function readWholeFile(path: string): Promise<Uint8Array> {
  return unavailable(`read of ${path}`);
}

/** Creates or replaces a file picked in a dialog during this run with exactly these bytes. */
export async function writeWholeFile(path: string, bytes: Uint8Array): Promise<void> {
  return unavailable(`write of ${bytes.length} bytes to ${path}`);
}

/** The path of the open workspace file, or "" before the first. */
export function currentWorkspacePath(): string {
  return '';
}

/** Records the file that has become the open workspace. */
export function setCurrentWorkspacePath(path: string): void {
  unavailable(`setting the workspace path to ${path}`);
}
