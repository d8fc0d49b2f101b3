import Root from './sheet.svelte';
import Portal from './sheet-portal.svelte';
import Overlay from './sheet-overlay.svelte';
import Content, { sheetVariants, type Side } from './sheet-content.svelte';
import Header from './sheet-header.svelte';
import Title from './sheet-title.svelte';
import Description from './sheet-description.svelte';

export {
  Root,
  Root as Sheet,
  Portal,
  Portal as SheetPortal,
  Overlay,
  Overlay as SheetOverlay,
  Content,
  Content as SheetContent,
  Header,
  Header as SheetHeader,
  Title,
  Title as SheetTitle,
  Description,
  Description as SheetDescription,
  sheetVariants, type Side
};
