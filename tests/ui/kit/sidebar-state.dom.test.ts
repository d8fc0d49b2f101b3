import { afterEach, describe, expect, it } from 'vitest';
import { SidebarState } from '../../../ui/kit/sidebar/context.svelte';
import { OpenFlag } from './fixtures/open-flag.svelte';
import { setWindowWidth } from './mount';

function makeState() {
  const flag = new OpenFlag();
  return { flag, sidebar: new SidebarState({ open: flag.read, setOpen: flag.write }) };
}

function key(init: KeyboardEventInit) {
  return new KeyboardEvent('keydown', { cancelable: true, ...init });
}

afterEach(() => setWindowWidth(1024));

describe('SidebarState', () => {
  it('starts 256 wide, expanded when the provider says open, with the sheet closed', () => {
    setWindowWidth(1024);
    const { sidebar } = makeState();
    expect(sidebar.width).toBe(256);
    expect(sidebar.state).toBe('expanded');
    expect(sidebar.openMobile).toBe(false);
    expect(sidebar.isResizing).toBe(false);
  });

  it.each([
    [356, 356],
    [199, 200],
    [-500, 200],
    [481, 480],
    [10_000, 480],
    [300.5, 300.5]
  ])('limits setWidth(%d) to %d', (asked, kept) => {
    const { sidebar } = makeState();
    sidebar.setWidth(asked);
    expect(sidebar.width).toBe(kept);
  });

  it('resets the width to 256', () => {
    const { sidebar } = makeState();
    sidebar.setWidth(420);
    sidebar.resetWidth();
    expect(sidebar.width).toBe(256);
  });

  it('toggles open through the provider on a window of 768 px and leaves the sheet alone', () => {
    setWindowWidth(768);
    const { flag, sidebar } = makeState();
    expect(sidebar.isMobile).toBe(false);
    sidebar.toggle();
    expect(flag.changes).toEqual([false]);
    expect(sidebar.state).toBe('collapsed');
    sidebar.toggle();
    expect(flag.changes).toEqual([false, true]);
    expect(sidebar.openMobile).toBe(false);
  });

  it('toggles only the sheet on a window of 767 px', () => {
    setWindowWidth(767);
    const { flag, sidebar } = makeState();
    expect(sidebar.isMobile).toBe(true);
    sidebar.toggle();
    expect(sidebar.openMobile).toBe(true);
    sidebar.toggle();
    expect(sidebar.openMobile).toBe(false);
    expect(flag.changes).toEqual([]);
    expect(sidebar.open).toBe(true);
  });

  it('follows the window across the breakpoint', () => {
    setWindowWidth(1024);
    const { sidebar } = makeState();
    expect(sidebar.isMobile).toBe(false);
    setWindowWidth(500);
    expect(sidebar.isMobile).toBe(true);
    setWindowWidth(900);
    expect(sidebar.isMobile).toBe(false);
  });

  it.each([
    ['Ctrl', { ctrlKey: true }],
    ['Meta', { metaKey: true }],
    ['Ctrl with Alt', { ctrlKey: true, altKey: true }],
    ['Ctrl with Shift', { ctrlKey: true, shiftKey: true }]
  ])('toggles on %s with backslash and prevents the default', (_label, modifiers) => {
    setWindowWidth(1024);
    const { flag, sidebar } = makeState();
    const event = key({ key: '\\', ...modifiers });
    sidebar.handleShortcutKeydown(event);
    expect(flag.changes).toEqual([false]);
    expect(event.defaultPrevented).toBe(true);
  });

  it.each([
    ['backslash alone', { key: '\\' }],
    ['Alt with backslash', { key: '\\', altKey: true }],
    ['Ctrl with another key', { key: 'b', ctrlKey: true }]
  ])('ignores %s', (_label, init) => {
    const { flag, sidebar } = makeState();
    const event = key(init);
    sidebar.handleShortcutKeydown(event);
    expect(flag.changes).toEqual([]);
    expect(event.defaultPrevented).toBe(false);
  });
});
