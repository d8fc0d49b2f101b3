/**
 * Full-screen writing: F11 (or the action bar) asks the host for the window full screen, and
 * Escape or F11 back. Only the window manager decides, so the page follows what the host reports:
 * full screen hides the sidebar and the status bar, and leaving brings them back as they were.
 * Meanwhile the pointer at the window's left edge shows the sidebar over the text, at its
 * bottom edge the status bar, until it leaves them. Never saved: each start is windowed.
 */
import { WINDOW_SET_FULLSCREEN } from '../host/commands';
import { invoke } from '../host/core';

/** What the host calls as the window enters or leaves full screen. */
const FULLSCREEN_CHANGED = '__quorFullscreenChanged';

/** Open layers that take Escape for themselves: a dialog, a sheet, a menu. */
const ESCAPE_TAKERS = '[role="dialog"], [role="alertdialog"], [role="menu"]';
/** A layer that takes Escape while it holds the focus: the find bar. */
const FOCUSED_ESCAPE_TAKER = '[role="search"]';

/** The page, whose sidebar full screen folds and gives back. */
export interface SidebarHolder {
  sidebarOpen: boolean;
}

export class FullScreen {
  readonly #page: SidebarHolder;
  /** The window is full screen, as the host last reported. */
  active = $state(false);
  /** The status bar is shown over the text while the pointer is on it. */
  statusBarShown = $state(false);
  #sidebarBefore = true;

  constructor(page: SidebarHolder) {
    this.#page = page;
  }

  toggle = (): Promise<void> => this.#request(!this.active);

  leave = (): Promise<void> => this.#request(false);

  /** The window entered (true) or left full screen. */
  changed = (fullscreen: boolean): void => {
    if (fullscreen === this.active) return;
    this.active = fullscreen;
    this.statusBarShown = false;
    if (fullscreen) {
      this.#sidebarBefore = this.#page.sidebarOpen;
      this.#page.sidebarOpen = false;
    } else {
      this.#page.sidebarOpen = this.#sidebarBefore;
    }
  };

  /** The sidebar over the text (true) or folded away again; only in full screen. */
  showSidebar = (shown: boolean): void => {
    if (this.active) this.#page.sidebarOpen = shown;
  };

  showStatusBar = (shown: boolean): void => {
    if (this.active) this.statusBarShown = shown;
  };

  /**
   * F11 anywhere; Escape in full screen where no dialog or menu is open to take it, nor the find
   * bar holds the focus. Meant for the
   * window's capture phase, before those layers close on the same key.
   */
  handleKeydown = (event: KeyboardEvent): void => {
    const leaving =
      event.key === 'Escape' &&
      this.active &&
      document.querySelector(ESCAPE_TAKERS) === null &&
      document.activeElement?.closest(FOCUSED_ESCAPE_TAKER) == null;
    if (event.key !== 'F11' && !leaving) return;
    event.preventDefault();
    event.stopPropagation();
    void (leaving ? this.leave() : this.toggle());
  };

  /** Lets the host report the window's changes; answers the cleanup that withdraws it. */
  register(): () => void {
    const scope = window as unknown as Record<string, unknown>;
    scope[FULLSCREEN_CHANGED] = this.changed;
    return () => {
      if (scope[FULLSCREEN_CHANGED] === this.changed) delete scope[FULLSCREEN_CHANGED];
    };
  }

  async #request(fullscreen: boolean): Promise<void> {
    try {
      await invoke(WINDOW_SET_FULLSCREEN, { fullscreen });
    } catch (error) {
      console.error('[fullscreen] set failed:', error);
    }
  }
}
