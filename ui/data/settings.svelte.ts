/**
 * The user's editor and autosave preferences: one reactive store for the page, filled from each
 * workspace that is opened and written back into it 500 ms after the last change.
 */
import { delayedWrite, workspaceApi } from './workspace';

export interface Settings {
  editorFontSize: number;
  editorIndentSize: number;
  animatedCaret: boolean;
  typewriterMode: boolean;
  /** Milliseconds of quiet before a chapter is saved; 0 turns autosave off. */
  autoSaveInterval: number;
  spellCheck: boolean;
  /** Automatic backups of the workspace (ui/backup). */
  backupsEnabled: boolean;
  /** How many of the newest backups stay, beside the newest of each of the last 14 days. */
  backupsKept: number;
  /** Stored keys the defaults lack are kept and written back. */
  [key: string]: unknown;
}

export const DEFAULT_SETTINGS: Readonly<Settings> = Object.freeze({
  editorFontSize: 18,
  editorIndentSize: 2,
  animatedCaret: true,
  typewriterMode: false,
  autoSaveInterval: 500,
  spellCheck: false,
  backupsEnabled: true,
  backupsKept: 20
});

/** The metadata key the settings are stored under. */
export const SETTINGS_KEY = 'settings';

/** Quiet time after the last change before the store is written. */
export const SETTINGS_SAVE_DELAY = 500;

/** The settings in force; writers assign fields and then call `scheduleSettingsSave`. */
export const settingsStore: Settings = $state({ ...DEFAULT_SETTINGS });

/**
 * Fills the store from the open workspace: stored keys win, missing ones fall back to the
 * defaults. A workspace without stored settings (null or "") leaves the store as it is.
 * Never rejects; failures are logged and leave the store unchanged.
 */
export async function loadSettings(): Promise<void> {
  try {
    const stored = await workspaceApi.getMetadata(SETTINGS_KEY);
    if (stored === null || stored === '') return;
    const parsed: unknown = JSON.parse(stored);
    Object.assign(settingsStore, DEFAULT_SETTINGS, parsed);
  } catch (error) {
    console.error('[settings] load failed:', error);
  }
}

/**
 * Writes the whole store into the open workspace. Never rejects; a failure is logged, and the
 * values are kept and written again until they are stored.
 */
export async function saveSettings(): Promise<void> {
  try {
    await workspaceApi.setMetadata(SETTINGS_KEY, JSON.stringify(settingsStore));
  } catch (error) {
    console.error('[settings] save failed:', error);
  }
}

/**
 * (Re)starts the delay after which the store is written. A change still waiting when another
 * workspace is opened is written first, into the one it was made in.
 */
export const scheduleSettingsSave: () => void = delayedWrite(saveSettings, SETTINGS_SAVE_DELAY);
