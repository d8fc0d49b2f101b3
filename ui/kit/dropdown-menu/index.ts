import Root from './dropdown-menu.svelte';
import Portal from './dropdown-menu-portal.svelte';
import Trigger from './dropdown-menu-trigger.svelte';
import Content from './dropdown-menu-content.svelte';
import Item from './dropdown-menu-item.svelte';
import Separator from './dropdown-menu-separator.svelte';
import Shortcut from './dropdown-menu-shortcut.svelte';
import Sub from './dropdown-menu-sub.svelte';
import SubTrigger from './dropdown-menu-sub-trigger.svelte';
import SubContent from './dropdown-menu-sub-content.svelte';

export {
  Root,
  Root as DropdownMenu,
  Portal,
  Portal as DropdownMenuPortal,
  Trigger,
  Trigger as DropdownMenuTrigger,
  Content,
  Content as DropdownMenuContent,
  Item,
  Item as DropdownMenuItem,
  Separator,
  Separator as DropdownMenuSeparator,
  Shortcut,
  Shortcut as DropdownMenuShortcut,
  Sub,
  Sub as DropdownMenuSub,
  SubTrigger,
  SubTrigger as DropdownMenuSubTrigger,
  SubContent,
  SubContent as DropdownMenuSubContent
};
