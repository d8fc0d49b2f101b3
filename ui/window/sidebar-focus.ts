/**
 * Sidebar entries found by what they stand for, so that the focus can go to an entry after a
 * change redrew the lists: an item by its level and slug, a list's add entry, the workspace menu.
 */
import { tick } from 'svelte';
import { returnFocusOrHome } from '../kit/focus-return';

export type ListLevel = 'series' | 'book' | 'chapter';

/** The workspace menu's button. */
export const WORKSPACE_ENTRY = 'workspace';

/** The entry of the item `slug` of a list, or of the list's add entry for null. */
export function listEntry(level: ListLevel, slug: string | null): string {
  return `${level}:${slug ?? '+'}`;
}

/** Focuses the entry `key` once the page shows the latest change (else the page's main place). */
export async function focusSidebarEntry(key: string): Promise<void> {
  await tick();
  returnFocusOrHome(document.querySelector<HTMLElement>(`[data-sidebar-entry="${CSS.escape(key)}"]`));
}
