/** The backups the application keeps in a data folder, read back from their files. */
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

/** The backups folder under the data folder `dataHome` ($XDG_DATA_HOME). */
export function backupsRoot(dataHome: string): string {
  return join(dataHome, 'com.kajru.quor-tolvane', 'backups');
}

/** The folder of the backups of the workspace file named `<stem>.quor`; null while there is none. */
export function backupFolderOf(dataHome: string, stem: string): string | null {
  const root = backupsRoot(dataHome);
  if (!existsSync(root)) return null;
  const found = readdirSync(root).filter((name) => new RegExp(`^${stem.replace(/[.*+?^${}()|[\]\\]/gu, '\\$&')} [0-9a-f]{8}$`, 'u').test(name));
  if (found.length > 1) throw new Error(`more than one backups folder of ${stem}: ${found.join(', ')}`);
  return found.length === 0 ? null : join(root, found[0]);
}

const BACKUP_NAME = /^\d{4}-\d{2}-\d{2} \d{2}\.\d{2}\.\d{2}(?: \((\d+)\))?\.quor$/u;

/** The names of the backups in `folder`, newest first. */
export function backupFiles(folder: string): string[] {
  const order = (name: string) => `${name.slice(0, 19)} ${(BACKUP_NAME.exec(name)?.[1] ?? '1').padStart(6, '0')}`;
  return readdirSync(folder)
    .filter((name) => BACKUP_NAME.test(name))
    .sort((a, b) => order(b).localeCompare(order(a)));
}

export interface IndexedBackup {
  file: string;
  at?: string;
  reason?: string;
  chapters?: number;
  words?: number;
}

/** What the folder's index says of each backup, by file name. */
export function backupIndex(folder: string): Map<string, IndexedBackup> {
  const index = JSON.parse(readFileSync(join(folder, '.backups.json'), 'utf8')) as { backups: IndexedBackup[] };
  return new Map(index.backups.map((entry) => [entry.file, entry]));
}

/** The reasons of the backups in `folder`, newest first. */
export function backupReasons(folder: string): (string | undefined)[] {
  const index = backupIndex(folder);
  return backupFiles(folder).map((file) => index.get(file)?.reason);
}

/** The path of the newest backup in `folder` made for `reason`. */
export function newestBackupFor(folder: string, reason: string): string {
  const index = backupIndex(folder);
  const file = backupFiles(folder).find((name) => index.get(name)?.reason === reason);
  if (!file) throw new Error(`no backup for ${reason} in ${folder}`);
  return join(folder, file);
}
