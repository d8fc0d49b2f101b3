import Root from './context-menu.svelte';
import Portal from './context-menu-portal.svelte';
import Trigger from './context-menu-trigger.svelte';
import Content from './context-menu-content.svelte';
import Item from './context-menu-item.svelte';
import Separator from './context-menu-separator.svelte';
import Shortcut from './context-menu-shortcut.svelte';
import Sub from './context-menu-sub.svelte';
import SubTrigger from './context-menu-sub-trigger.svelte';
import SubContent from './context-menu-sub-content.svelte';

export {
  Root,
  Root as ContextMenu,
  Portal,
  Portal as ContextMenuPortal,
  Trigger,
  Trigger as ContextMenuTrigger,
  Content,
  Content as ContextMenuContent,
  Item,
  Item as ContextMenuItem,
  Separator,
  Separator as ContextMenuSeparator,
  Shortcut,
  Shortcut as ContextMenuShortcut,
  Sub,
  Sub as ContextMenuSub,
  SubTrigger,
  SubTrigger as ContextMenuSubTrigger,
  SubContent,
  SubContent as ContextMenuSubContent
};
