import Root from './dialog.svelte';
import Portal from './dialog-portal.svelte';
import Overlay from './dialog-overlay.svelte';
import Content from './dialog-content.svelte';
import Header from './dialog-header.svelte';
import Footer from './dialog-footer.svelte';
import Title from './dialog-title.svelte';
import Description from './dialog-description.svelte';
import Close from './dialog-close.svelte';

export {
  Root,
  Root as Dialog,
  Portal,
  Portal as DialogPortal,
  Overlay,
  Overlay as DialogOverlay,
  Content,
  Content as DialogContent,
  Header,
  Header as DialogHeader,
  Footer,
  Footer as DialogFooter,
  Title,
  Title as DialogTitle,
  Description,
  Description as DialogDescription,
  Close,
  Close as DialogClose
};
