// Rendered in the web view only, never ahead of time.
export const prerender = false;
export const ssr = false;
