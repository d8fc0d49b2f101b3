import Root from './alert-dialog.svelte';
import Portal from './alert-dialog-portal.svelte';
import Overlay from './alert-dialog-overlay.svelte';
import Content from './alert-dialog-content.svelte';
import Header from './alert-dialog-header.svelte';
import Footer from './alert-dialog-footer.svelte';
import Title from './alert-dialog-title.svelte';
import Description from './alert-dialog-description.svelte';
import Action from './alert-dialog-action.svelte';
import Cancel from './alert-dialog-cancel.svelte';

export {
  Root,
  Root as AlertDialog,
  Portal,
  Portal as AlertDialogPortal,
  Overlay,
  Overlay as AlertDialogOverlay,
  Content,
  Content as AlertDialogContent,
  Header,
  Header as AlertDialogHeader,
  Footer,
  Footer as AlertDialogFooter,
  Title,
  Title as AlertDialogTitle,
  Description,
  Description as AlertDialogDescription,
  Action,
  Action as AlertDialogAction,
  Cancel,
  Cancel as AlertDialogCancel
};
