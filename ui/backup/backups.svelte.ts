/**
 * The open workspace's backups as the window runs them: it names the workspace to the host on
 * each open, backs it up on open and every 10 minutes while it changes, before the actions that
 * change many chapters at once, and when asked. The host makes the last one when the program
 * ends. A failure is said once until a backup succeeds again; one asked for is always answered.
 */
import { toast } from 'svelte-sonner';
import { errorText } from '../data/failure-texts';
import { DEFAULT_SETTINGS, settingsStore } from '../data/settings.svelte';
import { attachBackups, listBackups, runBackup } from './host';
import { giveWorkspaceId, storedWorkspaceId } from './identity';
import { BACKUP_SUMMARY_SQL } from './summary';
import { BY_HAND, EVERY_TEN_MINUTES, ON_OPEN, backupFailureText } from './texts';
import type { BackupEntry, BackupFailureRecord } from './types';

/** The choices the settings offer for how many to keep. */
export const BACKUPS_KEPT_OPTIONS: readonly number[] = [5, 10, 20, 50, 100];

export const BACKUP_INTERVAL_MS = 10 * 60_000;

/** Whether the open workspace's settings want automatic backups. */
export function backupsEnabled(): boolean {
  return settingsStore.backupsEnabled !== false;
}

/** How many backups the open workspace's settings keep; the default for anything else stored. */
export function backupsKept(): number {
  const kept = settingsStore.backupsKept;
  return typeof kept === 'number' && Number.isInteger(kept) && kept >= 1 ? kept : DEFAULT_SETTINGS.backupsKept;
}

export class WorkspaceBackups {
  /** The newest backup of the open workspace, and its last failure in this run. */
  lastGood: BackupEntry | null = $state(null);
  lastFailure: BackupFailureRecord | null = $state(null);
  #id: string | null = null;
  #timer: ReturnType<typeof setInterval> | undefined;
  #failureTold = false;
  // Which open the work in progress belongs to: another open makes it moot.
  #generation = 0;

  /** The backup on open of the workspace named last: resolves once it is made, skipped or failed. */
  openBackup: Promise<void> = Promise.resolve();

  /**
   * Names the workspace now open at `path` to the host, with an identifier of its own, and
   * resolves; then backs it up (`openBackup`) unless its newest backup holds it as it is, and
   * every 10 minutes while it changes. Never rejects; a failure is said as every backup's is.
   */
  async attach(path: string): Promise<void> {
    const generation = ++this.#generation;
    clearInterval(this.#timer);
    this.#timer = undefined;
    this.#id = null;
    try {
      let id = (await storedWorkspaceId()) ?? (await giveWorkspaceId(path));
      if (generation !== this.#generation) return;
      if ((await this.#attach(id)) === 'taken') {
        // Another file holds it: this one is a copy, with backups of its own from now on.
        id = await giveWorkspaceId(path);
        if (generation !== this.#generation) return;
        await this.#attach(id);
      }
      if (generation !== this.#generation) return;
      this.#id = id;
      this.#timer = setInterval(() => void this.#occasion(EVERY_TEN_MINUTES, true), BACKUP_INTERVAL_MS);
      // The copy runs in the host, beside the page's own commands: nothing waits for it.
      this.openBackup = this.#occasion(ON_OPEN, true);
    } catch (error) {
      this.#fail(error, false);
    }
  }

  /** Tells the host the settings changed: whether to back up on close, how many to keep. */
  async configure(): Promise<void> {
    if (this.#id === null) return;
    try {
      await this.#attach(this.#id);
    } catch (error) {
      this.#fail(error, false);
    }
  }

  /**
   * A backup before an action that changes many chapters at once, with its `reason` ("before
   * replacing “Ana” in all chapters"): resolves once it is made, or failed (which is said), so
   * that the action follows. Nothing is made while backups are off. Never rejects.
   */
  backUpBefore = async (reason: string): Promise<void> => {
    await this.#occasion(reason, false);
  };

  /** "Back Up Now": always makes one, and says how it went. Never rejects. */
  backUpNow = async (): Promise<void> => {
    try {
      const answer = await runBackup(BY_HAND, false);
      if ('made' in answer) {
        this.#succeeded(answer.made);
        toast.success('Backed up');
      }
    } catch (error) {
      this.#fail(error, true);
    }
  };

  /** Reads the newest backup and the last failure from the host, for the settings. */
  async refresh(): Promise<void> {
    try {
      const listing = await listBackups();
      this.lastGood = listing.backups[0] ?? null;
      this.lastFailure = listing.last_failure;
    } catch (error) {
      console.error('[backup] list failed:', error);
    }
  }

  #attach(id: string): Promise<'attached' | 'taken'> {
    return attachBackups({ workspace_id: id, enabled: backupsEnabled(), keep: backupsKept(), summary_sql: BACKUP_SUMMARY_SQL });
  }

  async #occasion(reason: string, onlyIfChanged: boolean): Promise<void> {
    if (!backupsEnabled()) return;
    const generation = this.#generation;
    try {
      const answer = await runBackup(reason, onlyIfChanged);
      if ('made' in answer && generation === this.#generation) this.#succeeded(answer.made);
    } catch (error) {
      // A backup of the workspace open before, cut short by the open of this one, is no news.
      if (generation === this.#generation) this.#fail(error, false);
      else console.error('[backup] backup of the workspace open before failed:', error);
    }
  }

  #succeeded(made: BackupEntry): void {
    this.#failureTold = false;
    this.lastGood = made;
    this.lastFailure = null;
  }

  /** Says a failure once until a backup succeeds again; one asked for by hand, always. */
  #fail(error: unknown, askedFor: boolean): void {
    console.error('[backup] backup failed:', error);
    this.lastFailure = { at: new Date().toISOString(), reason: errorText(error) };
    if (this.#failureTold && !askedFor) return;
    this.#failureTold = true;
    toast.error(backupFailureText(error), { id: 'backup-failed' });
  }
}

/** The window's one. */
export const backups = new WorkspaceBackups();
