import { afterEach, describe, expect, it, vi } from 'vitest';
import SidebarFixture from './fixtures/sidebar-fixture.svelte';
import SidebarTooltipFixture from './fixtures/sidebar-tooltip-fixture.svelte';
import { cleanup, render, setWindowWidth, settle, slot } from './mount';

afterEach(() => {
  cleanup();
  setWindowWidth(1024);
});

function sidebarWidth(): string {
  return slot('sidebar-wrapper')!.style.getPropertyValue('--sidebar-width');
}

function handle(): HTMLElement | null {
  return document.querySelector('[role="separator"][data-slot="sidebar-resize-handle"]');
}

/** Presses on the handle at x = 500, moves by `travel` and releases. */
async function drag(travel: number) {
  handle()!.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, cancelable: true, clientX: 500 }));
  await settle();
  document.dispatchEvent(new PointerEvent('pointermove', { bubbles: true, clientX: 500 + travel }));
  await settle();
  document.dispatchEvent(new PointerEvent('pointerup', { bubbles: true, clientX: 500 + travel }));
  await settle();
}

describe('the sidebar frame on a wide window', () => {
  it('starts 256 wide, expanded, with an empty data-collapsible', async () => {
    render(SidebarFixture, {});
    await settle();
    const outer = slot('sidebar')!;
    expect(sidebarWidth()).toBe('256px');
    expect(slot('sidebar-wrapper')!.style.getPropertyValue('--sidebar-width-icon')).toBe('3rem');
    expect(outer.dataset.state).toBe('expanded');
    expect(outer.dataset.collapsible).toBe('');
    expect(outer.dataset.variant).toBe('floating');
  });

  it.each([
    ['left', 100, '356px'],
    ['left', -500, '200px'],
    ['left', 5000, '480px'],
    ['right', 100, '200px'],
    ['right', -100, '356px']
  ] as const)('on the %s side, a drag by %d px gives %s', async (side, travel, width) => {
    render(SidebarFixture, { side });
    await settle();
    await drag(travel);
    expect(sidebarWidth()).toBe(width);
  });

  it('follows the pointer without transitions while dragging and restores the body afterwards', async () => {
    render(SidebarFixture, {});
    await settle();
    handle()!.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, cancelable: true, clientX: 300 }));
    await settle();
    expect(document.body.style.cursor).toBe('col-resize');
    expect(document.body.style.userSelect).toBe('none');
    expect(slot('sidebar-gap')!.className).not.toContain('transition-[width]');
    document.dispatchEvent(new PointerEvent('pointerup', { bubbles: true, clientX: 300 }));
    await settle();
    expect(document.body.style.cursor).toBe('');
    expect(document.body.style.userSelect).toBe('');
    expect(slot('sidebar-gap')!.className).toContain('transition-[width]');
    // Once released, moves no longer resize.
    document.dispatchEvent(new PointerEvent('pointermove', { bubbles: true, clientX: 900 }));
    await settle();
    expect(sidebarWidth()).toBe('256px');
  });

  it('goes back to 256 on a double click of the handle', async () => {
    render(SidebarFixture, {});
    await settle();
    await drag(150);
    expect(sidebarWidth()).toBe('406px');
    handle()!.dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
    await settle();
    expect(sidebarWidth()).toBe('256px');
  });

  it('collapses off canvas on Ctrl+\\ and reports the new value', async () => {
    const onOpenChange = vi.fn();
    render(SidebarFixture, { onOpenChange });
    await settle();
    const event = new KeyboardEvent('keydown', { key: '\\', ctrlKey: true, bubbles: true, cancelable: true });
    window.dispatchEvent(event);
    await settle();
    expect(event.defaultPrevented).toBe(true);
    expect(onOpenChange).toHaveBeenCalledWith(false);
    expect(slot('sidebar')!.dataset.state).toBe('collapsed');
    expect(slot('sidebar')!.dataset.collapsible).toBe('offcanvas');
  });

  it('toggles from its trigger, which shows the sidebar icon and a hidden label', async () => {
    const onOpenChange = vi.fn();
    render(SidebarFixture, { onOpenChange });
    await settle();
    const trigger = slot('sidebar-trigger')!;
    expect(trigger.querySelector('img')?.getAttribute('src')).toBe('/sidebar.leading.svg');
    expect(trigger.querySelector('.sr-only')?.textContent).toBe('Toggle Sidebar');
    expect(trigger.className.split(' ')).toContain('size-7');
    trigger.click();
    await settle();
    trigger.click();
    await settle();
    expect(onOpenChange.mock.calls).toEqual([[false], [true]]);
    expect(slot('sidebar')!.dataset.state).toBe('expanded');
  });

  it('marks an active menu button', async () => {
    render(SidebarFixture, {});
    await settle();
    const button = slot('sidebar-menu-button')!;
    expect(button.dataset.active).toBe('true');
    expect(button.dataset.sidebar).toBe('menu-button');
  });
});

describe('a menu button with a tooltip', () => {
  /** Hovers the one menu button and returns it with the tooltip panel that opened, if any. */
  async function hover() {
    const button = document.querySelector<HTMLElement>('[data-sidebar="menu-button"]')!;
    button.dispatchEvent(new PointerEvent('pointerenter', { bubbles: true, pointerType: 'mouse' }));
    button.dispatchEvent(new PointerEvent('pointermove', { bubbles: true, pointerType: 'mouse' }));
    await settle();
    return { button, tooltip: slot('tooltip-content') };
  }

  it.each([
    [true, true],
    [false, false]
  ])('with the sidebar open=%s keeps its own data-slot and hides the tooltip: %s', async (open, hidden) => {
    render(SidebarTooltipFixture, { open });
    await settle();
    const { button, tooltip } = await hover();
    expect(button.dataset.slot).toBe('sidebar-menu-button');
    expect(tooltip?.textContent).toContain('Series');
    expect(tooltip?.hasAttribute('hidden')).toBe(hidden);
  });
});

describe('the sidebar frame on a narrow window', () => {
  it('at 767 px shows a sheet from the trigger and the shortcut and leaves open unchanged', async () => {
    setWindowWidth(767);
    const onOpenChange = vi.fn();
    render(SidebarFixture, { onOpenChange });
    await settle();
    expect(slot('sidebar-container')).toBeNull();
    expect(document.querySelector('[data-mobile="true"]')).toBeNull();
    slot('sidebar-trigger')!.click();
    await settle();
    const sheet = document.querySelector<HTMLElement>('[data-mobile="true"]')!;
    expect(sheet.dataset.slot).toBe('sidebar');
    expect(sheet.style.getPropertyValue('--sidebar-width')).toBe('18rem');
    expect(sheet.textContent).toContain('Chapter one');
    window.dispatchEvent(new KeyboardEvent('keydown', { key: '\\', metaKey: true, bubbles: true, cancelable: true }));
    await settle();
    expect(document.querySelector('[data-mobile="true"]')).toBeNull();
    expect(onOpenChange).not.toHaveBeenCalled();
  });

  it('turns back into the panel, still open, when the window widens, and into the sheet as left', async () => {
    setWindowWidth(767);
    render(SidebarFixture, {});
    await settle();
    slot('sidebar-trigger')!.click();
    await settle();
    // happy-dom's first change event after a listener attaches on a narrow window is lost; a
    // narrow-to-narrow resize first lets the widening below be seen.
    setWindowWidth(700);
    setWindowWidth(1024);
    await settle();
    expect(document.querySelector('[data-mobile="true"]')).toBeNull();
    expect(slot('sidebar')!.dataset.state).toBe('expanded');
    setWindowWidth(767);
    await settle();
    expect(document.querySelector('[data-mobile="true"]')).not.toBeNull();
  });
});

describe('a sidebar that does not collapse', () => {
  it('has no handle and never turns into a sheet', async () => {
    setWindowWidth(767);
    render(SidebarFixture, { collapsible: 'none' });
    await settle();
    expect(handle()).toBeNull();
    slot('sidebar-trigger')!.click();
    await settle();
    expect(document.querySelector('[data-mobile="true"]')).toBeNull();
    expect(document.body.textContent).toContain('Chapter one');
  });
});
