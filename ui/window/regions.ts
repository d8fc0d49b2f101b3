/**
 * F6 and Shift+F6 move the focus from one region of the window to the next: the sidebar, the
 * text and the status bar. Tab writes a tab in the text, so without them the way out of the text
 * is Escape, after which Tab starts over at the top of the window.
 */
import { canTakeFocus, tabbables } from '../kit/focus-return';

/** One region: whether it holds `element`, and how it takes the focus (false when it cannot). */
export interface Region {
  holds(element: Element): boolean;
  focus(): boolean;
}

/** True for F6 alone or with Shift. */
export function isRegionKey(event: KeyboardEvent): boolean {
  return event.key === 'F6' && !event.ctrlKey && !event.altKey && !event.metaKey;
}

/** Inside an open dialog, sheet or menu the key does nothing: those keep the focus until they close. */
function inOverlay(element: Element): boolean {
  return element.closest('[role="dialog"], [role="alertdialog"], [role="menu"]') !== null;
}

/**
 * Moves the focus to the next region that can take it (Shift: the previous one), from the
 * region that holds it, or from before the first when none does.
 */
export function handleRegionKey(event: KeyboardEvent, regions: Region[]): void {
  if (!isRegionKey(event)) return;
  const active = document.activeElement;
  if (active && inOverlay(active)) return;
  event.preventDefault();
  const at = active ? regions.findIndex((region) => region.holds(active)) : -1;
  const step = event.shiftKey ? -1 : 1;
  const start = at === -1 && event.shiftKey ? regions.length : at;
  for (let tried = 1; tried <= regions.length; tried += 1) {
    const next = (start + step * tried + regions.length * 2) % regions.length;
    if (regions[next].focus()) return;
  }
}

/** A region made of the element `find` answers: focus goes to `preferred` in it, else its first control. */
export function elementRegion(find: () => HTMLElement | null, preferred?: (region: HTMLElement) => HTMLElement | null): Region {
  return {
    holds: (element) => find()?.contains(element) ?? false,
    focus: () => {
      const region = find();
      if (!region) return false;
      const target = preferred?.(region) ?? tabbables(region)[0] ?? null;
      if (!canTakeFocus(target)) return false;
      target.focus();
      return document.activeElement === target;
    }
  };
}
