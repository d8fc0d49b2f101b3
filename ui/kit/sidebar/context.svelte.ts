import { getContext, setContext } from 'svelte';
import { IsMobile } from './is-mobile.svelte.js';
import { SIDEBAR_KEYBOARD_SHORTCUT, SIDEBAR_MAX_WIDTH, SIDEBAR_MIN_WIDTH, SIDEBAR_WIDTH } from './constants.js';

export type SidebarStateProps = {
  /** Reads the provider's `open`. */
  open: () => boolean;
  /** Writes the provider's `open`. */
  setOpen: (open: boolean) => void;
};

/** The state one `SidebarProvider` shares with every sidebar part below it. */
export class SidebarState {
  readonly props: SidebarStateProps;
  open = $derived.by(() => this.props.open());
  openMobile = $state(false);
  setOpen: SidebarStateProps['setOpen'];
  state = $derived.by(() => (this.open ? 'expanded' : 'collapsed'));
  width = $state(SIDEBAR_WIDTH);
  isResizing = $state(false);
  #isMobile: IsMobile;

  constructor(props: SidebarStateProps) {
    this.props = props;
    this.setOpen = props.setOpen;
    this.#isMobile = new IsMobile();
  }

  get isMobile(): boolean {
    return this.#isMobile.current;
  }

  handleShortcutKeydown = (event: KeyboardEvent): void => {
    if (event.key === SIDEBAR_KEYBOARD_SHORTCUT && (event.metaKey || event.ctrlKey)) {
      event.preventDefault();
      this.toggle();
    }
  };

  setOpenMobile = (value: boolean): void => {
    this.openMobile = value;
  };

  setWidth = (width: number): void => {
    this.width = Math.max(SIDEBAR_MIN_WIDTH, Math.min(width, SIDEBAR_MAX_WIDTH));
  };

  resetWidth = (): void => {
    this.width = SIDEBAR_WIDTH;
  };

  toggle = (): void => {
    if (this.#isMobile.current) this.openMobile = !this.openMobile;
    else this.setOpen(!this.open);
  };
}

const SIDEBAR_KEY = Symbol.for('scn-sidebar');

/** Creates the provider's sidebar state and shares it with the parts below it. */
export function setSidebar(props: SidebarStateProps): SidebarState {
  return setContext(SIDEBAR_KEY, new SidebarState(props));
}

/** The state of the nearest `SidebarProvider`. */
export function useSidebar(): SidebarState {
  return getContext(SIDEBAR_KEY);
}
