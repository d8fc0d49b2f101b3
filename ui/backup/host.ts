/**
 * The senders of the host's backup commands. They catch nothing: a refused command rejects with
 * the host's text.
 */
import { invokeCommand } from '../data/commands';
import {
  BACKUP_ATTACH,
  BACKUP_FIND,
  BACKUP_LIST,
  BACKUP_RESTORE,
  BACKUP_RUN,
  BACKUP_SHOW_FOLDER
} from '../host/commands';
import type { BackupAttachArgs, BackupListing, BackupRunAnswer, FoundBackups } from './types';

/** Tells the host the open workspace's identifier and backup settings; "taken" when it is another file's. */
export function attachBackups(args: BackupAttachArgs): Promise<'attached' | 'taken'> {
  return invokeCommand(BACKUP_ATTACH, args);
}

/** Makes a backup of the open workspace for `reason`; with `onlyIfChanged`, none of an unchanged one. */
export function runBackup(reason: string, onlyIfChanged: boolean): Promise<BackupRunAnswer> {
  return invokeCommand(BACKUP_RUN, { reason, only_if_changed: onlyIfChanged });
}

/** The open workspace's backups, newest first, and its last failure in this run. */
export function listBackups(): Promise<BackupListing> {
  return invokeCommand(BACKUP_LIST);
}

/** The backups of the file at `path`, found by its identifier (when it could be read) or its path. */
export function findBackups(path: string, workspaceId: string | null): Promise<FoundBackups | null> {
  return invokeCommand(BACKUP_FIND, { path, workspace_id: workspaceId });
}

/** Copies the backup `file` of `folder`, once checked, to `path`, picked in the save dialog. */
export async function restoreBackupTo(folder: string, file: string, path: string): Promise<void> {
  await invokeCommand(BACKUP_RESTORE, { folder, file, path });
}

/** Shows the open workspace's backups folder in the file manager. */
export async function showBackupsFolder(): Promise<void> {
  await invokeCommand(BACKUP_SHOW_FOLDER);
}
