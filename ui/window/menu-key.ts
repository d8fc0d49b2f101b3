/**
 * Shift+F10 and the Menu key open the menu of the focused element. Left to the web view they
 * would open a menu where WebKit places them: at the text's selection whenever that lies in the
 * editor, whatever has the focus, so a sidebar item got the editor's menu.
 */

export function isMenuKey(event: KeyboardEvent): boolean {
  if (event.ctrlKey || event.altKey || event.metaKey) return false;
  return event.key === 'ContextMenu' || (event.key === 'F10' && event.shiftKey);
}

function isEditable(element: HTMLElement): boolean {
  return element.isContentEditable || element instanceof HTMLInputElement || element instanceof HTMLTextAreaElement;
}

/**
 * The window's key handler for the two keys. In editable text the web view's own placement is
 * the right one (its menu opens at the caret, with the spell checker's suggestions where checking
 * is on). Elsewhere a menu button opens its menu as a press of its own keys does, and any other
 * element receives the context-menu event a right click at its corner would send; an element
 * without a menu opens none.
 */
export function handleMenuKey(event: KeyboardEvent): void {
  if (!isMenuKey(event)) return;
  const target = document.activeElement;
  if (target instanceof HTMLElement && isEditable(target)) return;
  event.preventDefault();
  // Inside an open menu the key opens nothing more.
  if (!(target instanceof HTMLElement) || target === document.body || target.closest('[role="menu"]')) return;
  if (target.getAttribute('aria-haspopup') === 'menu') {
    target.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', code: 'ArrowDown', bubbles: true, cancelable: true }));
    return;
  }
  const box = target.getBoundingClientRect();
  target.dispatchEvent(
    new MouseEvent('contextmenu', {
      bubbles: true,
      cancelable: true,
      button: 2,
      clientX: box.left + Math.min(box.width / 2, 24),
      clientY: box.top + box.height / 2
    })
  );
}
