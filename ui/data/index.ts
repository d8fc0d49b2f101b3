/**
 * The workspace data layer: everything above it goes through these exports. Every asynchronous
 * operation runs alone, in the order it was called (see serial.ts); the six command wrappers are
 * single commands and are not queued.
 */
export type * from './types';
export { invokeCommand, dbRun, dbRunBatch, dbQuery, lastInsertRowid, exportDatabase, copyDatabaseTo } from './commands';
export { runExclusive } from './serial';
export { MIGRATIONS, openDatabase, runMigrations, readSchemaVersion, writeSchemaVersion } from './schema';
export { slugify, uniqueSlug } from './slug';
export {
  WORKSPACE_TREE_QUERY,
  buildWorkspaceTree,
  loadWorkspaceTree,
  createWorkspace,
  renameWorkspace,
  seriesIdBySlug,
  bookIdBySlug,
  addSeries,
  addBook,
  addChapter,
  renameSeries,
  renameBook,
  renameChapter,
  deleteSeries,
  deleteBook,
  deleteChapter,
  moveSeries,
  moveBook,
  moveChapter,
  renumberPositions,
  swapPositions
} from './tree';
export { countWords, parseStoredContent, serializeContent } from './content';
export {
  HISTORY_LIMIT,
  loadChapter,
  saveChapterContent,
  chapterIdBySlugs,
  snapshotChapter,
  listChapterHistory,
  loadSnapshot,
  restoreSnapshot,
  getMetadata,
  setMetadata,
  loadBookChapters,
  loadAllChapters
} from './chapters';
export {
  APP_VERSION,
  workspaceApi,
  writeBytes,
  proposedFileName,
  setCurrentWorkspacePath,
  onBeforeWorkspaceSwitch,
  beforeWorkspaceSwitch
} from './workspace';
export type { WorkspaceApi } from './workspace';
export {
  DEFAULT_SETTINGS,
  SETTINGS_KEY,
  settingsStore,
  loadSettings,
  saveSettings,
  scheduleSettingsSave
} from './settings.svelte';
export type { Settings } from './settings.svelte';
