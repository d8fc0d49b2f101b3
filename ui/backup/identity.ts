/**
 * The short identifier a workspace keeps so that its backups follow it when the file is moved or
 * renamed. It is one row of the metadata table ("workspace-id"), which files of every schema
 * version have and which older builds read past, so no migration is needed.
 */
import { getMetadata, setMetadataSteps } from '../data/chapters';
import { dbProbe } from '../data/commands';
import { runExclusive } from '../data/serial';

export const WORKSPACE_ID_KEY = 'workspace-id';

const WORKSPACE_ID = /^[0-9a-f]{8,32}$/u;

/** A new identifier: 8 random hexadecimal digits. */
export function newWorkspaceId(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(4));
  return Array.from(bytes, (byte) => byte.toString(16).padStart(2, '0')).join('');
}

/**
 * The identifier of a workspace that cannot keep one (it takes no writes): drawn from its path,
 * so that its backups stay together as long as it stays where it is.
 */
export async function identifierOfPath(path: string): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', new TextEncoder().encode(path)));
  return Array.from(digest.subarray(0, 4), (byte) => byte.toString(16).padStart(2, '0')).join('');
}

/** The open workspace's identifier; null when it has none (or one that is not an identifier). */
export async function storedWorkspaceId(): Promise<string | null> {
  const stored = await getMetadata(WORKSPACE_ID_KEY);
  return stored !== null && WORKSPACE_ID.test(stored) ? stored : null;
}

/**
 * Gives the open workspace a new identifier and answers it; where the workspace takes no writes,
 * the one drawn from its `path`.
 */
export async function giveWorkspaceId(path: string): Promise<string> {
  const id = newWorkspaceId();
  try {
    // Not kept to be tried again as unsaved work: a file that takes no writes has its path's.
    await runExclusive(() => setMetadataSteps(WORKSPACE_ID_KEY, id));
    return id;
  } catch {
    return identifierOfPath(path);
  }
}

/** The identifier the file at `path` keeps, read beside the open workspace; null when it cannot be read. */
export async function workspaceIdOfFile(path: string): Promise<string | null> {
  try {
    const rows = await dbProbe(path, 'SELECT value FROM metadata WHERE key = ?', [WORKSPACE_ID_KEY]);
    const stored = rows[0]?.[0];
    return typeof stored === 'string' && WORKSPACE_ID.test(stored) ? stored : null;
  } catch {
    return null;
  }
}
