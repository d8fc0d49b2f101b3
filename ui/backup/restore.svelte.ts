/**
 * Restoring a backup: the sheet of a workspace's backups, and the offer of them when a workspace
 * file cannot be opened. A restore is saved as a new workspace file, never over the open one.
 */
import type { WorkspaceTree } from '../data/types';
import { errorText } from '../data/failure-texts';
import { UnusableFileError, workspaceApi } from '../data/workspace';
import { findBackups, listBackups, restoreBackupTo } from './host';
import { workspaceIdOfFile } from './identity';
import { backupTimeText, restoreFailureText } from './texts';
import type { BackupEntry } from './types';

/** The backups a sheet offers: those in `folder`, of the workspace file at `path`. */
export interface RestoreChoice {
  folder: string;
  backups: BackupEntry[];
  path: string;
}

/** The message that a file cannot be opened, with its backups. */
export interface BackupOffer {
  message: string;
  choice: RestoreChoice;
}

/** "There are 3 backups of it; the newest was made …" */
export function offerText(backups: BackupEntry[]): string {
  const newest = backupTimeText(backups[0]);
  return backups.length === 1
    ? `There is a backup of it, made ${newest}.`
    : `There are ${backups.length} backups of it; the newest was made ${newest}.`;
}

/**
 * Copies the backup `file` of `folder` to `path` (picked in the save dialog) once the host has
 * checked it, then opens that copy and answers its tree. A backup that fails its check is
 * refused with a sentence that says so, and nothing changes.
 */
export async function openRestoredCopy(folder: string, file: string, path: string): Promise<WorkspaceTree> {
  try {
    await restoreBackupTo(folder, file, path);
  } catch (error) {
    throw new Error(restoreFailureText(error));
  }
  return workspaceApi.openWorkspace(path);
}

export class BackupRestore {
  /** The restore's parts were wanted once: they are loaded, and stay. */
  used = $state(false);
  sheetOpen = $state(false);
  /** What the sheet shows; null while it reads the list. */
  choice: RestoreChoice | null = $state(null);
  problem = $state('');
  offer: BackupOffer | null = $state(null);
  /** The sheet or the offer is up, over anything the window shows before a workspace is open. */
  readonly covering = $derived(this.sheetOpen || this.offer !== null);

  /** "Restore from Backup…": the sheet, on the backups of the open workspace at `workspacePath`. */
  showWorkspaceBackups = async (workspacePath: string): Promise<void> => {
    this.used = true;
    this.choice = null;
    this.problem = '';
    this.sheetOpen = true;
    try {
      const listing = await listBackups();
      this.choice = { folder: listing.folder ?? '', backups: listing.backups, path: workspacePath };
    } catch (error) {
      console.error('[backup] list failed:', error);
      this.problem = `The backups could not be listed: ${errorText(error)}`;
    }
  };

  /**
   * After the workspace file at `path` failed to open with `error`: when it is damaged or holds
   * no workspace and there are backups of it, shows them in the message. Answers whether it did.
   */
  offerFor = async (path: string, error: unknown): Promise<boolean> => {
    if (!(error instanceof UnusableFileError)) return false;
    try {
      const found = await findBackups(path, await workspaceIdOfFile(path));
      if (!found || found.backups.length === 0) return false;
      this.used = true;
      this.offer = { message: `${error.message} ${offerText(found.backups)}`, choice: { ...found, path } };
      return true;
    } catch (lookup) {
      console.error('[backup] find failed:', lookup);
      return false;
    }
  };

  /** The offer's "Restore from Backup…": its backups, in the sheet. */
  showOffered = (): void => {
    if (!this.offer) return;
    this.problem = '';
    this.choice = this.offer.choice;
    this.offer = null;
    this.sheetOpen = true;
  };

  dismissOffer = (): void => {
    this.offer = null;
  };
}

/** The window's one. */
export const backupRestore = new BackupRestore();
