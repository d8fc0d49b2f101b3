import { MediaQuery } from 'svelte/reactivity';
import { MOBILE_BREAKPOINT } from './constants.js';

/** `current` is true while the window is narrower than the sidebar's breakpoint. */
export class IsMobile extends MediaQuery {
  constructor(breakpoint: number = MOBILE_BREAKPOINT) {
    super(`max-width: ${breakpoint - 1}px`);
  }
}
