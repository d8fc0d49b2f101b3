import Root from './toggle-group.svelte';
import Item, { toggleVariants, type ToggleVariants } from './toggle-group-item.svelte';

export {
  Root,
  Root as ToggleGroup,
  Item,
  Item as ToggleGroupItem,
  toggleVariants, type ToggleVariants
};
