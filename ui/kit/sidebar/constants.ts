/** Window width (CSS px) from which the sidebar is a side panel; below it, a sheet. */
export const MOBILE_BREAKPOINT = 768;
export const SIDEBAR_WIDTH = 256;
export const SIDEBAR_MIN_WIDTH = 200;
export const SIDEBAR_MAX_WIDTH = 480;
export const SIDEBAR_WIDTH_MOBILE = '18rem';
export const SIDEBAR_WIDTH_ICON = '3rem';
export const SIDEBAR_KEYBOARD_SHORTCUT = '\\';
