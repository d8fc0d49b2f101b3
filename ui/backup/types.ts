/** What the host tells of backups (src/lib/backup_plugin.hpp); keys as the host writes them. */

/** One backup: its file in the workspace's backups folder and what is known of it. */
export interface BackupEntry {
  /** "2026-12-18 09.41.07.quor": the local date and time it was made. */
  file: string;
  /** When it was made, UTC ISO 8601 with milliseconds; absent for a file the index does not know. */
  at?: string;
  /** What made it: "on open", "by hand", "before deleting the book “Dune”"… */
  reason?: string;
  /** Bytes. */
  size: number;
  chapters?: number;
  words?: number;
}

/** A failed backup of the open workspace in this run. */
export interface BackupFailureRecord {
  at: string;
  reason: string;
}

/** The open workspace's backups, newest first. */
export interface BackupListing {
  /** The name of its folder in the backups folder; null before its first backup. */
  folder: string | null;
  backups: BackupEntry[];
  last_failure: BackupFailureRecord | null;
}

/** The backups found for a file that cannot be opened. */
export interface FoundBackups {
  folder: string;
  backups: BackupEntry[];
}

export type BackupRunAnswer = { made: BackupEntry } | { skipped: 'unchanged' | 'not attached' };

export interface BackupAttachArgs {
  workspace_id: string;
  enabled: boolean;
  keep: number;
  /** One row of two integers from a copy: its chapters and its words. */
  summary_sql: string;
}
