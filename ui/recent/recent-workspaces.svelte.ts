/**
 * The recent workspaces as the window offers them: the host keeps the list and names each entry
 * by an id of its own; opening one asks the host for that entry's path, which it then lets the
 * page use as a dialog's pick. A workspace that is no longer there is said to be gone, with the
 * offer to take it off the list.
 */
import { LAUNCH_WORKSPACE, RECENT_LIST, RECENT_OPEN, RECENT_REMOVE, type RecentWorkspace } from '../host/commands';
import { invoke } from '../host/core';

export type { RecentWorkspace };

/** Opens the workspace at the path `pick` answers (null: nothing to open); answers whether it did. */
export type OpenChosen = (pick: () => Promise<string | null>) => Promise<boolean>;

/** The workspace file named on the command line, or null; null also when the host cannot tell. */
export async function launchWorkspace(): Promise<string | null> {
  try {
    return await invoke(LAUNCH_WORKSPACE);
  } catch (error) {
    console.error('[recent] launch workspace failed:', error);
    return null;
  }
}

export class RecentWorkspaces {
  readonly #open: OpenChosen;
  /** Newest first, as the host last listed them (it keeps 8). */
  entries: RecentWorkspace[] = $state([]);
  /** The entry whose file was not found, while the window asks whether to remove it. */
  notFound: RecentWorkspace | null = $state(null);

  constructor(open: OpenChosen) {
    this.#open = open;
  }

  /** Reads the list again; a failure keeps the entries shown. */
  refresh = async (): Promise<void> => {
    try {
      this.entries = await invoke(RECENT_LIST);
    } catch (error) {
      console.error('[recent] list failed:', error);
    }
  };

  /**
   * Opens `entry` as Open opens a picked file. Answers whether it was opened; when its file is gone
   * (already when listed, or by now), `notFound` is set instead.
   */
  choose = (entry: RecentWorkspace): Promise<boolean> => {
    if (!entry.found) {
      this.notFound = entry;
      return Promise.resolve(false);
    }
    return this.#open(async () => {
      const { path, found } = await invoke(RECENT_OPEN, { id: entry.id });
      if (found) return path;
      this.notFound = { ...entry, found: false };
      return null;
    });
  };

  /** Takes the entry that was not found off the list. */
  removeNotFound = async (): Promise<void> => {
    const entry = this.notFound;
    this.notFound = null;
    if (!entry) return;
    try {
      await invoke(RECENT_REMOVE, { id: entry.id });
    } catch (error) {
      console.error('[recent] remove failed:', error);
    }
    await this.refresh();
  };
}
