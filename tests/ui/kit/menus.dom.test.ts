import { afterEach, describe, expect, it, vi } from 'vitest';
import DropdownFixture from './fixtures/dropdown-fixture.svelte';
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
