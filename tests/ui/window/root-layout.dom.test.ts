import { createRawSnippet } from 'svelte';
import { toast } from 'svelte-sonner';
import { afterEach, describe, expect, it } from 'vitest';
import RootLayout from '../../../ui/window/routes/+layout.svelte';
import { cleanup, render, settle } from '../kit/mount';

afterEach(() => {
  toast.dismiss();
  cleanup();
});

const page = createRawSnippet(() => ({ render: () => '<main id="page">page</main>' }));

describe('RootLayout', () => {
  it('renders the page and then the toast area', async () => {
    const { target } = render(RootLayout, { children: page });
    await settle();
    const [first, second] = [...target.children];
    expect(first.id).toBe('page');
    expect(second.tagName).toBe('SECTION');
    expect(second.getAttribute('aria-label')).toMatch(/^Notifications/);
  });

  it('shows a success toast at the bottom centre, dark, coloured from the theme, with a 1 rem check icon', async () => {
    render(RootLayout, { children: page });
    await settle();
    toast.success('Saved');
    await settle();
    const area = document.querySelector<HTMLElement>('[data-sonner-toaster]')!;
    expect(area.dataset.yPosition).toBe('bottom');
    expect(area.dataset.xPosition).toBe('center');
    expect(area.dataset.sonnerTheme).toBe('dark');
    expect(area.className.split(' ')).toEqual(expect.arrayContaining(['toaster', 'group']));
    const style = area.getAttribute('style') ?? '';
    expect(style).toContain('--normal-bg: var(--color-popover)');
    expect(style).toContain('--normal-text: var(--color-popover-foreground)');
    expect(style).toContain('--normal-border: var(--color-border)');
    const item = area.querySelector<HTMLElement>('[data-sonner-toast]')!;
    expect(item.textContent).toContain('Saved');
    const icon = item.querySelector('[data-icon] svg')!;
    expect(icon.getAttribute('class')).toContain('lucide-circle-check');
    expect(icon.getAttribute('class')).toContain('size-4');
  });

  it.each([
    ['error', () => toast.error('Failed'), 'lucide-octagon-x'],
    ['info', () => toast.info('Note'), 'lucide-info'],
    ['warning', () => toast.warning('Careful'), 'lucide-triangle-alert'],
    ['loading', () => toast.loading('Working'), 'animate-spin']
  ])('gives an %s toast its own icon', async (_kind, raise, iconClass) => {
    render(RootLayout, { children: page });
    await settle();
    raise();
    await settle();
    const icon = document.querySelector('[data-sonner-toast] [data-icon] svg');
    expect(icon?.getAttribute('class')).toContain(iconClass);
  });
});
