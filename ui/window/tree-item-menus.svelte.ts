/**
 * One context menu per sidebar list, shared by its items: a list of a thousand chapters would
 * otherwise carry a thousand menus, each with its own state and listeners.
 */
import { getContext, setContext } from 'svelte';

/** What an item's menu offers: its place in its list and the actions of its level. */
export interface TreeItemMenuProps {
  index: number;
  count: number;
  onRename: () => void;
  onMetadata?: () => void;
  onMoveUp: () => void;
  onMoveDown: () => void;
  onExportEpub?: () => void;
  onExportDocx?: () => void;
  onRestore?: () => void;
  onDelete: () => void;
}

/** The list's shared menu: which item it was opened for. */
export class TreeItemMenus {
  target: TreeItemMenuProps | null = $state(null);
}

const KEY = Symbol('tree-item-menus');

export function setTreeItemMenus(): TreeItemMenus {
  return setContext(KEY, new TreeItemMenus());
}

export function useTreeItemMenus(): TreeItemMenus {
  return getContext(KEY);
}
