import Content from './sidebar-content.svelte';
import Footer from './sidebar-footer.svelte';
import GroupContent from './sidebar-group-content.svelte';
import GroupLabel from './sidebar-group-label.svelte';
import Group from './sidebar-group.svelte';
import Header from './sidebar-header.svelte';
import MenuButton, { sidebarMenuButtonVariants } from './sidebar-menu-button.svelte';
import MenuItem from './sidebar-menu-item.svelte';
import Menu from './sidebar-menu.svelte';
import Provider from './sidebar-provider.svelte';
import Separator from './sidebar-separator.svelte';
import Trigger from './sidebar-trigger.svelte';
import Root from './sidebar.svelte';

export * from './constants.js';
export { SidebarState, setSidebar, useSidebar, type SidebarStateProps } from './context.svelte.js';
export { IsMobile } from './is-mobile.svelte.js';

export {
  Content,
  Content as SidebarContent,
  Footer,
  Footer as SidebarFooter,
  Group,
  Group as SidebarGroup,
  GroupContent,
  GroupContent as SidebarGroupContent,
  GroupLabel,
  GroupLabel as SidebarGroupLabel,
  Header,
  Header as SidebarHeader,
  Menu,
  Menu as SidebarMenu,
  MenuButton,
  MenuButton as SidebarMenuButton,
  MenuItem,
  MenuItem as SidebarMenuItem,
  Provider,
  Provider as SidebarProvider,
  Root,
  Root as Sidebar,
  Separator,
  Separator as SidebarSeparator,
  Trigger,
  Trigger as SidebarTrigger,
  sidebarMenuButtonVariants
};
