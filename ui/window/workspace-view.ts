/**
 * The parts of the workspace view, loaded together when the first workspace opens: the welcome
 * dialog needs none of them, and the editor and the menus are most of the page's script.
 */
export { default as ChapterEditor } from '../editor/chapter-editor.svelte';
export { default as ExportMetadataDialog } from '../export/export-metadata-dialog.svelte';
export { default as FindBar } from '../find/find-bar.svelte';
export { default as WorkspaceSearchPanel } from '../find/workspace-search-panel.svelte';
export * as Sidebar from '../kit/sidebar';
export { default as ActionBar } from './action-bar.svelte';
export { default as ChapterHistorySheet } from './chapter-history-sheet.svelte';
export { default as DeleteConfirmation } from './delete-confirmation.svelte';
export { default as RenamePrompt } from './rename-prompt.svelte';
export { default as SettingsDialog } from './settings-dialog.svelte';
export { default as StatusBar } from './status-bar.svelte';
export { default as UnsavedQuestion } from './unsaved-question.svelte';
export { default as WorkspaceSidebar } from './workspace-sidebar.svelte';
