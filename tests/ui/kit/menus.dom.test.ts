import { afterEach, describe, expect, it, vi } from 'vitest';
import DropdownFixture from './fixtures/dropdown-fixture.svelte';
import InsetFixture from './fixtures/inset-fixture.svelte';
import { cleanup, render, settle, slot } from './mount';

afterEach(cleanup);

function items(): HTMLElement[] {
  return [...document.querySelectorAll<HTMLElement>('[data-slot="dropdown-menu-item"]')];
}

describe('DropdownMenu', () => {
  it('stacks its panel above dialogs and marks item variants, insets and disabled items', async () => {
    render(DropdownFixture, {});
    await settle();
    const panel = slot('dropdown-menu-content')!;
    expect(panel.className.split(' ')).toContain('z-[200]');
    const [rename, remove, exportItem] = items();
    expect(rename.dataset.variant).toBe('default');
    expect(remove.dataset.variant).toBe('destructive');
    expect(remove.hasAttribute('data-inset')).toBe(true);
    expect(rename.hasAttribute('data-inset')).toBe(false);
    expect(exportItem.hasAttribute('data-disabled')).toBe(true);
    expect(slot('dropdown-menu-shortcut')?.textContent).toBe('⌘R');
  });

  it('runs the chosen item and closes', async () => {
    const onRename = vi.fn();
    const onOpenChange = vi.fn();
    render(DropdownFixture, { onRename, onOpenChange });
    await settle();
    items()[0].click();
    await settle();
    expect(onRename).toHaveBeenCalledOnce();
    expect(onOpenChange).toHaveBeenCalledWith(false);
    expect(slot('dropdown-menu-content')).toBeNull();
  });
});

describe('menu items and submenu triggers', () => {
  it.each([
    [true, true],
    [false, false],
    [undefined, false]
  ])('with inset %s carry data-inset: %s', async (inset, marked) => {
    render(InsetFixture, { inset });
    await settle();
    const parts = ['dropdown-menu-item', 'context-menu-item', 'context-menu-sub-trigger'].map((name) => slot(name));
    expect(parts.every((part) => part !== null)).toBe(true);
    // The inset padding keys on the attribute's presence, so a false inset must leave it out.
    expect(parts.map((part) => part!.hasAttribute('data-inset'))).toEqual([marked, marked, marked]);
  });
});
