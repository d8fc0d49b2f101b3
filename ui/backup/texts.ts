/** What the backups say: what made one, when it was made, what it holds, and why one failed. */
import { failureReason, fileNameOf, quoted } from '../data/failure-texts';
import { parseSavedAt, wordCountText, type TextFormat } from '../window/history-texts';
import type { BackupEntry } from './types';

export const ON_OPEN = 'on open';
export const EVERY_TEN_MINUTES = 'every 10 minutes';
export const BY_HAND = 'by hand';

/** The reason of a backup before a series or a book is deleted. */
export function beforeDeleting(type: 'series' | 'book', name: string): string {
  return `before deleting the ${type} ${quoted(name)}`;
}

/** The reason of a backup before a chapter's text is replaced by one of its snapshots. */
export function beforeRestoringSnapshot(chapterName: string): string {
  return `before restoring a snapshot of ${quoted(chapterName)}`;
}

/** The reason of a backup before Replace in All changes `chapters` chapters. */
export function beforeReplacingInAll(term: string, chapters: number): string {
  return `before replacing ${quoted(term)} in ${chapters} ${chapters === 1 ? 'chapter' : 'chapters'}`;
}

/** A backup's name: "2026-12-18 09.41.07.quor", with " (2)" for the second of that second. */
const BACKUP_NAME = /^(\d{4})-(\d{2})-(\d{2}) (\d{2})\.(\d{2})\.(\d{2})(?: \(\d+\))?\.quor$/u;

/** When a backup was made, in milliseconds: its recorded time, else the local time its name gives. */
export function backupTime(entry: BackupEntry): number {
  const recorded = entry.at === undefined ? NaN : parseSavedAt(entry.at);
  if (!Number.isNaN(recorded)) return recorded;
  const parts = BACKUP_NAME.exec(entry.file);
  if (!parts) return NaN;
  const [year, month, day, hour, minute, second] = parts.slice(1).map(Number);
  return new Date(year, month - 1, day, hour, minute, second).getTime();
}

/** A point in time as "18 Dec 2026, 09:41:07", in the locale's own form. */
export function timeText(time: number, format: TextFormat = {}): string {
  return new Intl.DateTimeFormat(format.locale, { dateStyle: 'medium', timeStyle: 'medium', timeZone: format.timeZone }).format(time);
}

/** When a backup was made, as `timeText` gives it; its file name when that cannot be told. */
export function backupTimeText(entry: BackupEntry, format: TextFormat = {}): string {
  const time = backupTime(entry);
  return Number.isNaN(time) ? entry.file : timeText(time, format);
}

/** A size as a file manager gives it: "812 bytes", "48.2 kB", "20.1 MB". */
export function sizeText(bytes: number): string {
  if (bytes < 1000) return `${bytes} ${bytes === 1 ? 'byte' : 'bytes'}`;
  const [value, unit] = bytes < 1_000_000 ? [bytes / 1000, 'kB'] : [bytes / 1_000_000, 'MB'];
  return `${value.toFixed(1)} ${unit}`;
}

/** "12 chapters · 34,000 words · 20.1 MB", with what is known of the backup. */
export function backupFactsText(entry: BackupEntry, format: TextFormat = {}): string {
  const facts: string[] = [];
  if (entry.chapters !== undefined) facts.push(`${entry.chapters} ${entry.chapters === 1 ? 'chapter' : 'chapters'}`);
  if (entry.words !== undefined) facts.push(wordCountText(entry.words, format));
  facts.push(sizeText(entry.size));
  return facts.join(' \u00b7 ');
}

/** The sentence for a backup that could not be made. */
export function backupFailureText(error: unknown): string {
  return `The backup could not be made: ${failureReason(error)}. It will be tried again.`;
}

/** The sentence for a backup that could not be restored. */
export function restoreFailureText(error: unknown): string {
  return `The backup could not be restored: ${failureReason(error)}.`;
}

/**
 * The name proposed for a restored copy of the workspace file `workspacePath`: its name, then
 * "(restored", the backup's local date and time, ")": "Novel (restored 2026-12-18 09.41).quor".
 */
export function restoredFileName(workspacePath: string, entry: BackupEntry): string {
  const name = fileNameOf(workspacePath).replace(/\.quor$/iu, '') || 'Workspace';
  const parts = BACKUP_NAME.exec(entry.file);
  const when = parts ? `${parts[1]}-${parts[2]}-${parts[3]} ${parts[4]}.${parts[5]}` : 'backup';
  return `${name} (restored ${when}).quor`;
}

/** The folder of a file's path, where its restored copy is proposed. */
export function folderOf(path: string): string {
  const end = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return end <= 0 ? path.slice(0, end + 1) : path.slice(0, end);
}
