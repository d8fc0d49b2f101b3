import Root from './tooltip.svelte';
import Provider from './tooltip-provider.svelte';
import Trigger from './tooltip-trigger.svelte';
import Portal from './tooltip-portal.svelte';
import Content from './tooltip-content.svelte';

export {
  Root,
  Root as Tooltip,
  Provider,
  Provider as TooltipProvider,
  Trigger,
  Trigger as TooltipTrigger,
  Portal,
  Portal as TooltipPortal,
  Content,
  Content as TooltipContent
};
