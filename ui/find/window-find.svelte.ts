/**
 * Find in the workspace window: the find bar over the writing column, the workspace search
 * panel, and their keys (Ctrl+F, Ctrl+H, Ctrl+Shift+F, F3, Ctrl+G; Ctrl or Meta alike).
 */
import type { WorkspacePageState } from '../window/workspace-state.svelte';
import { FindState } from './find-state.svelte';
import { WorkspaceSearch } from './workspace-search.svelte';

/** Said by the replace controls of a workspace that takes no writes. */
export const READ_ONLY_REPLACE_TEXT = 'This workspace is read-only: nothing can be replaced.';

export type FindShortcut = 'find' | 'replace' | 'workspace' | 'next' | 'previous';

/** The find key `event` is, or null. Ctrl+Shift+H stays the editor's heading key. */
export function findShortcut(event: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'shiftKey' | 'altKey'>): FindShortcut | null {
  const command = event.ctrlKey || event.metaKey;
  if (event.altKey) return null;
  if (event.key === 'F3' && !command) return event.shiftKey ? 'previous' : 'next';
  if (!command) return null;
  switch (event.key.toLowerCase()) {
    case 'f':
      return event.shiftKey ? 'workspace' : 'find';
    case 'h':
      return event.shiftKey ? null : 'replace';
    case 'g':
      return event.shiftKey ? 'previous' : 'next';
    default:
      return null;
  }
}

/** A dialog, sheet or menu other than the workspace search keeps its keys: find does not reach past it. */
function inOtherOverlay(element: Element | null): boolean {
  const overlay = element?.closest('[role="dialog"], [role="alertdialog"], [role="menu"]');
  return overlay != null && overlay.getAttribute('data-testid') !== 'workspace-search';
}

export class WindowFind {
  readonly bar: FindState;
  readonly workspace: WorkspaceSearch;
  readonly #page: WorkspacePageState;

  constructor(page: WorkspacePageState) {
    this.#page = page;
    this.bar = new FindState(this.replaceBlocked);
    this.workspace = new WorkspaceSearch(
      {
        get tree() {
          return page.tree;
        },
        get selectedSeriesSlug() {
          return page.selectedSeriesSlug;
        },
        get selectedBookSlug() {
          return page.selectedBookSlug;
        },
        get editorApi() {
          return page.editorApi;
        },
        showChapter: (seriesSlug, bookSlug, chapterSlug) => {
          page.selectedSeriesSlug = seriesSlug;
          page.selectedBookSlug = bookSlug;
          page.selectedChapterSlug = chapterSlug;
        },
        replaceBlocked: this.replaceBlocked
      },
      this.bar
    );
  }

  replaceBlocked = (): string => (this.#page.file.readOnly ? READ_ONLY_REPLACE_TEXT : '');

  openFind = (): void => this.bar.show(false);

  openReplace = (): void => this.bar.show(true);

  openWorkspaceSearch = (): void => {
    this.workspace.show(this.#page.editorApi ? this.bar.selectedText() : '');
  };

  handleKeydown = (event: KeyboardEvent): void => {
    const shortcut = findShortcut(event);
    if (shortcut === null || !this.#page.workspaceOpen || inOtherOverlay(document.activeElement)) return;
    const inPanel = this.workspace.open;
    if (inPanel && shortcut !== 'workspace') return;
    event.preventDefault();
    if (shortcut === 'find') this.openFind();
    else if (shortcut === 'replace') this.openReplace();
    else if (shortcut === 'workspace') this.openWorkspaceSearch();
    else this.bar.step(shortcut === 'previous');
  };
}
