import Root from './dropdown-menu.svelte';
import Portal from './dropdown-menu-portal.svelte';
import Trigger from './dropdown-menu-trigger.svelte';
import Content from './dropdown-menu-content.svelte';
import Item from './dropdown-menu-item.svelte';
import Separator from './dropdown-menu-separator.svelte';
import Shortcut from './dropdown-menu-shortcut.svelte';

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
  Shortcut as DropdownMenuShortcut
};
