import Root from './collapsible.svelte';
import Trigger from './collapsible-trigger.svelte';
import Content from './collapsible-content.svelte';

export {
  Root,
  Root as Collapsible,
  Trigger,
  Trigger as CollapsibleTrigger,
  Content,
  Content as CollapsibleContent
};
