/**
 * Where the keyboard focus goes back to when an overlay closes. The headless parts return it to
 * the element that had it when the overlay opened; for an overlay opened from a menu item that
 * element is gone with the menu, so the overlay returns it to where the focus was before the
 * menu opened instead.
 */

/** Where the focus was before the open menu opened. */
let menuOrigin: HTMLElement | null = null;

/** Puts the focus in the page's main place; the page sets it. */
let home: (() => void) | null = null;

/**
 * Sets where the focus goes when the place it should return to is gone, hidden or inert (the
 * page's main control, such as the text); answers the cleanup that unsets it.
 */
export function setFocusHome(goHome: () => void): () => void {
  home = goHome;
  return () => {
    if (home === goHome) home = null;
  };
}

/** Focuses `element` where it can take the focus, else the page's main place. */
export function returnFocusOrHome(element: HTMLElement | null): void {
  if (!returnFocus(element)) home?.();
}

function isInMenu(element: Element): boolean {
  return element.closest('[role="menu"]') !== null;
}

/** Called as a menu opens, before it takes the focus; a submenu keeps its root's origin. */
export function noteMenuOrigin(): void {
  const active = document.activeElement;
  if (active instanceof HTMLElement && active !== document.body && !isInMenu(active)) menuOrigin = active;
}

/** The element an overlay opening now gives the focus back to when it closes; null for none. */
export function focusOrigin(): HTMLElement | null {
  const active = document.activeElement;
  if (!(active instanceof HTMLElement) || active === document.body) return null;
  return isInMenu(active) ? menuOrigin : active;
}

/** True while `element` is in the page, shown, enabled and not inside an inert part. */
export function canTakeFocus(element: HTMLElement | null): element is HTMLElement {
  if (!element?.isConnected || element.closest('[inert]') !== null) return false;
  if ((element as HTMLButtonElement).disabled === true) return false;
  return element.getClientRects().length > 0;
}

/** Focuses `element` where it can take the focus; answers whether it did. */
export function returnFocus(element: HTMLElement | null): boolean {
  if (!canTakeFocus(element)) return false;
  element.focus({ preventScroll: true });
  return document.activeElement === element;
}

/** True while nothing holds the focus, or what held it has left the page. */
export function focusIsLost(): boolean {
  const active = document.activeElement;
  return active === null || active === document.body || !active.isConnected;
}

const TABBABLE =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"]), [contenteditable="true"]';

/** The elements inside `container` that Tab reaches, in document order. */
export function tabbables(container: HTMLElement): HTMLElement[] {
  return [...container.querySelectorAll<HTMLElement>(TABBABLE)].filter((element) => canTakeFocus(element));
}

const MODAL_SURFACE = '[role="dialog"], [role="alertdialog"]';

/**
 * Whether `target` lies in a modal surface other than `container` (and not inside it): one opened
 * over it, which holds the focus while it is up.
 */
export function isInOtherModal(target: EventTarget | null, container: HTMLElement): boolean {
  if (!(target instanceof Element) || container.contains(target)) return false;
  const surface = target.closest(MODAL_SURFACE);
  return surface !== null && surface !== container;
}

/**
 * Keeps Tab and Shift+Tab inside `container` and brings back a focus that leaves it otherwise
 * (a click or a script beside it), until the returned cleanup runs. A modal surface opened over
 * it keeps the focus it takes: one trap at a time. The cleanup gives the focus back to `origin`
 * (else to the page's main place) when the focus was inside or has been lost.
 */
export function trapFocus(container: HTMLElement, origin: HTMLElement | null): () => void {
  let last: HTMLElement | null = null;
  const onKeydown = (event: KeyboardEvent): void => {
    // WebKitGTK reports Shift+Tab as an "Unidentified" key on the Tab position.
    if (event.code !== 'Tab' || event.ctrlKey || event.altKey || event.metaKey) return;
    const inside = tabbables(container);
    if (inside.length === 0) return;
    const at = inside.indexOf(document.activeElement as HTMLElement);
    const next = event.shiftKey ? (at <= 0 ? inside.length - 1 : at - 1) : at === inside.length - 1 ? 0 : at + 1;
    event.preventDefault();
    inside[next].focus();
  };
  const onFocusin = (event: FocusEvent): void => {
    const target = event.target as HTMLElement;
    if (container.contains(target)) {
      last = target;
      return;
    }
    if (isInOtherModal(target, container)) return;
    if (!returnFocus(last)) tabbables(container)[0]?.focus();
  };
  container.addEventListener('keydown', onKeydown);
  document.addEventListener('focusin', onFocusin, true);
  return () => {
    container.removeEventListener('keydown', onKeydown);
    document.removeEventListener('focusin', onFocusin, true);
    if (focusIsLost() || container.contains(document.activeElement)) returnFocusOrHome(origin);
  };
}

type AutoFocusHandler = ((event: Event) => void) | undefined;

/**
 * The open and close auto-focus handlers of a dialog or sheet: at opening it notes where the
 * focus came from (`focusOrigin`), and at closing it returns the focus there, unless the
 * caller's own close handler (read through `own`) prevented the event to place it itself.
 */
export function returningFocus(own: () => { onOpenAutoFocus?: AutoFocusHandler; onCloseAutoFocus?: AutoFocusHandler }): {
  onOpenAutoFocus: (event: Event) => void;
  onCloseAutoFocus: (event: Event) => void;
} {
  let origin: HTMLElement | null = null;
  return {
    onOpenAutoFocus(event) {
      origin = focusOrigin();
      own().onOpenAutoFocus?.(event);
    },
    onCloseAutoFocus(event) {
      own().onCloseAutoFocus?.(event);
      if (event.defaultPrevented) return;
      event.preventDefault();
      returnFocusOrHome(origin);
      origin = null;
    }
  };
}
