import { afterEach, describe, expect, it, vi } from 'vitest';
import { FullScreen } from '../../../ui/fullscreen/full-screen.svelte';
import { useHost } from '../data/support';

useHost();

function key(name: string): KeyboardEvent {
  return new KeyboardEvent('keydown', { key: name, cancelable: true, bubbles: true });
}

function fullScreenWith(sidebarOpen: boolean): { fullScreen: FullScreen; page: { sidebarOpen: boolean } } {
  const page = { sidebarOpen };
  return { fullScreen: new FullScreen(page), page };
}

afterEach(() => {
  document.body.innerHTML = '';
  vi.restoreAllMocks();
});

describe('full screen', () => {
  it.each([true, false])('folds the sidebar (open: %s) while the window is full screen and gives it back as it was', (open) => {
    const { fullScreen, page } = fullScreenWith(open);
    fullScreen.changed(true);
    expect([fullScreen.active, page.sidebarOpen]).toEqual([true, false]);
    // Shown at the edge meanwhile, then left folded or shown when the window comes back.
    fullScreen.showSidebar(true);
    fullScreen.showStatusBar(true);
    expect([page.sidebarOpen, fullScreen.statusBarShown]).toEqual([true, true]);
    fullScreen.changed(false);
    expect([fullScreen.active, page.sidebarOpen, fullScreen.statusBarShown]).toEqual([false, open, false]);
  });

  it('shows nothing at the edges of a window in its frame', () => {
    const { fullScreen, page } = fullScreenWith(false);
    fullScreen.showSidebar(true);
    fullScreen.showStatusBar(true);
    expect([page.sidebarOpen, fullScreen.statusBarShown]).toEqual([false, false]);
  });

  it('asks the host on F11 always, and on Escape only in full screen with no dialog or menu to take it', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { fullScreen } = fullScreenWith(true);
    const asked = async (event: KeyboardEvent): Promise<boolean> => {
      errors.mockClear();
      fullScreen.handleKeydown(event);
      // The test host has no window: its answer says so, which shows the request reached it.
      await vi.waitFor(() => expect(errors).toHaveBeenCalled(), { timeout: 500 }).catch(() => {});
      return errors.mock.calls.some(([text, error]) => text === '[fullscreen] set failed:' && String(error).includes('no window'));
    };
    const f11 = key('F11');
    expect(await asked(f11)).toBe(true);
    expect(f11.defaultPrevented).toBe(true);
    expect(await asked(key('Escape'))).toBe(false);

    fullScreen.changed(true);
    document.body.innerHTML = '<div role="dialog">Settings</div>';
    const escapeForDialog = key('Escape');
    expect(await asked(escapeForDialog)).toBe(false);
    expect(escapeForDialog.defaultPrevented).toBe(false);
    document.body.innerHTML = '';
    expect(await asked(key('Escape'))).toBe(true);
    expect(await asked(key('a'))).toBe(false);
  });

  it('follows what the host reports, through the function it calls on the page', () => {
    const { fullScreen } = fullScreenWith(true);
    const withdraw = fullScreen.register();
    (window as unknown as { __quorFullscreenChanged: (on: boolean) => void }).__quorFullscreenChanged(true);
    expect(fullScreen.active).toBe(true);
    withdraw();
    expect('__quorFullscreenChanged' in window).toBe(false);
  });
});
