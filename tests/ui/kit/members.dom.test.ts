import { createRawSnippet } from 'svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Button } from '../../../ui/kit/button';
import { Input } from '../../../ui/kit/input';
import { Separator } from '../../../ui/kit/separator';
import CommandDialogFixture from './fixtures/command-dialog-fixture.svelte';
import CommandFixture from './fixtures/command-fixture.svelte';
import ToggleGroupFixture from './fixtures/toggle-group-fixture.svelte';
import { cleanup, render, settle, slot } from './mount';

afterEach(cleanup);

const label = createRawSnippet(() => ({ render: () => '<span>Open</span>' }));

describe('Button', () => {
  it('renders a button of type "button" by default, with its variant classes', () => {
    render(Button, { children: label });
    const button = slot('button')!;
    expect(button.tagName).toBe('BUTTON');
    expect(button.getAttribute('type')).toBe('button');
    expect(button.className).toContain('bg-primary text-primary-foreground');
    expect(button.className).toContain('h-9 px-4 py-2');
  });

  it('renders a disabled link as an anchor without href, out of the tab order', () => {
    render(Button, { href: '/somewhere', disabled: true, children: label });
    const anchor = slot('button')!;
    expect(anchor.tagName).toBe('A');
    expect(anchor.hasAttribute('href')).toBe(false);
    expect(anchor.getAttribute('aria-disabled')).toBe('true');
    expect(anchor.getAttribute('role')).toBe('link');
    expect(anchor.getAttribute('tabindex')).toBe('-1');
  });

  it('renders an enabled link with its href and no link role', () => {
    render(Button, { href: '/somewhere', children: label });
    const anchor = slot('button')!;
    expect(anchor.getAttribute('href')).toBe('/somewhere');
    expect(anchor.hasAttribute('role')).toBe(false);
  });

  it("keeps h-8 beside a caller's !h-auto on size sm", () => {
    render(Button, { size: 'sm', class: '!h-auto', children: label });
    const classes = slot('button')!.className.split(' ');
    expect(classes).toContain('h-8');
    expect(classes).toContain('!h-auto');
  });

  it("passes the caller's attributes and handlers through, data-slot included", () => {
    const onclick = vi.fn();
    render(Button, { 'aria-label': 'Settings', 'data-slot': 'sidebar-trigger', onclick, children: label });
    const button = slot('sidebar-trigger')!;
    expect(button.getAttribute('aria-label')).toBe('Settings');
    button.click();
    expect(onclick).toHaveBeenCalledOnce();
  });
});

describe('Input', () => {
  it('gives a file input no background of its own', () => {
    // happy-dom keeps an undefined FileList where a browser ignores it, so start from an empty one.
    render(Input, { type: 'file', files: new DataTransfer().files });
    const input = slot('input') as HTMLInputElement;
    expect(input.type).toBe('file');
    expect(input.className).toContain('bg-transparent');
    expect(input.className).not.toContain('bg-background');
  });

  it('gives a text input the page background and 16 px text below the medium breakpoint', () => {
    render(Input, { type: 'text', value: 'Draft' });
    const input = slot('input') as HTMLInputElement;
    expect(input.value).toBe('Draft');
    expect(input.className).toContain('bg-background');
    expect(input.className).toContain('text-base');
    expect(input.className).toContain('md:text-sm');
    expect(input.className).toContain('focus-visible:ring-[3px]');
  });
});

describe('Separator', () => {
  it('is horizontal by default and may carry a caller data-slot', () => {
    render(Separator, { 'data-slot': 'sidebar-separator' });
    expect(slot('separator')).toBeNull();
    expect(slot('sidebar-separator')?.dataset.orientation).toBe('horizontal');
  });
});

describe('CommandGroup', () => {
  it('registers a headed group under its heading and gives unnamed groups distinct values', async () => {
    render(CommandFixture, {});
    await settle();
    const values = [...document.querySelectorAll('[data-slot="command-group"]')].map((g) =>
      g.getAttribute('data-value')
    );
    expect(values[0]).toBe('Format');
    expect(values[1]).toMatch(/^----bits-\d+$/);
    expect(values[2]).toMatch(/^----bits-\d+$/);
    expect(values[1]).not.toBe(values[2]);
  });
});

describe('ToggleGroup', () => {
  it("gives an item the group's size, whose min width and padding its own classes replace", async () => {
    render(ToggleGroupFixture, {});
    await settle();
    const [first] = document.querySelectorAll<HTMLElement>('[data-slot="toggle-group-item"]');
    const classes = first.className.split(' ');
    expect(first.dataset.size).toBe('sm');
    expect(first.dataset.spacing).toBe('0');
    expect(classes).toContain('h-8');
    expect(classes).not.toContain('h-10');
    expect(classes).not.toContain('min-w-8');
    expect(classes).not.toContain('px-1.5');
    expect(classes).toEqual(expect.arrayContaining(['min-w-0', 'px-3']));
  });

  it('reports the list of pressed values', async () => {
    const onValueChange = vi.fn();
    render(ToggleGroupFixture, { onValueChange });
    await settle();
    const [typewriter, caret] = document.querySelectorAll<HTMLElement>('[data-slot="toggle-group-item"]');
    typewriter.click();
    caret.click();
    await settle();
    expect(onValueChange).toHaveBeenLastCalledWith(['typewriter', 'caret']);
    expect(typewriter.dataset.state).toBe('on');
  });
});

describe('CommandDialog', () => {
  it.each([
    [{}, 'Command Palette', 'Search for a command to run'],
    [{ title: 'Action Bar', description: 'Search for an action to run' }, 'Action Bar', 'Search for an action to run']
  ])('names the palette for assistive technology only (%o)', async (props, title, description) => {
    render(CommandDialogFixture, props);
    await settle();
    const panel = slot('dialog-content')!;
    expect(panel.className.split(' ')).toEqual(expect.arrayContaining(['overflow-hidden', 'p-0']));
    expect(slot('dialog-title')?.textContent).toBe(title);
    expect(slot('dialog-description')?.textContent).toBe(description);
    expect(slot('dialog-header')?.className.split(' ')).toContain('sr-only');
    expect(panel.querySelector('[data-slot="command"]')).not.toBeNull();
    expect(panel.querySelector('[data-slot="command-input-wrapper"] svg')?.getAttribute('class')).toContain('lucide-search');
  });
});
