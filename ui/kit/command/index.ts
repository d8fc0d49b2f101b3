import Root from './command.svelte';
import Dialog from './command-dialog.svelte';
import Input from './command-input.svelte';
import List from './command-list.svelte';
import Empty from './command-empty.svelte';
import Group from './command-group.svelte';
import Item from './command-item.svelte';
import Separator from './command-separator.svelte';
import Shortcut from './command-shortcut.svelte';

export {
  Root,
  Root as Command,
  Dialog,
  Dialog as CommandDialog,
  Input,
  Input as CommandInput,
  List,
  List as CommandList,
  Empty,
  Empty as CommandEmpty,
  Group,
  Group as CommandGroup,
  Item,
  Item as CommandItem,
  Separator,
  Separator as CommandSeparator,
  Shortcut,
  Shortcut as CommandShortcut
};
