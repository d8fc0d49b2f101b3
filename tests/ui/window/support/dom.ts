import { flushSync } from 'svelte';

/** Types `text` into an input the way the web view reports it: the new value, then an input event. */
export function typeInto(input: HTMLInputElement, text: string): void {
  input.value = text;
  input.dispatchEvent(new Event('input', { bubbles: true }));
  flushSync();
}

/** The buttons of `root` whose visible text is `text`. */
export function buttonsByText(text: string, root: ParentNode = document): HTMLButtonElement[] {
  return [...root.querySelectorAll('button')].filter((button) => button.textContent?.trim() === text);
}

/** Clicks and lets the component update. */
export function click(element: HTMLElement): void {
  element.click();
  flushSync();
}
