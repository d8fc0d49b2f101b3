import { afterEach, describe, expect, it, vi } from 'vitest';
import AlertDialogFixture from './fixtures/alert-dialog-fixture.svelte';
import DialogFixture from './fixtures/dialog-fixture.svelte';
import SheetFixture from './fixtures/sheet-fixture.svelte';
import { cleanup, render, settle, slot } from './mount';

afterEach(cleanup);

/** The close button of an open panel: the one that holds the hidden text "Close". */
function closeButton(panel: HTMLElement): HTMLElement | undefined {
  return [...panel.querySelectorAll('button')].find((b) => b.querySelector('.sr-only')?.textContent === 'Close');
}

describe('Dialog', () => {
  it('renders its panel in the body with the centred panel look, titled for assistive technology', async () => {
    render(DialogFixture, {});
    await settle();
    const panel = slot('dialog-content')!;
    expect(panel.getAttribute('role')).toBe('dialog');
    expect(panel.dataset.state).toBe('open');
    expect(panel.className).toContain('bg-background');
    expect(slot('dialog-overlay')?.className).toContain('bg-black/50');
    const title = slot('dialog-title')!;
    expect(panel.getAttribute('aria-labelledby')).toBe(title.id);
  });

  it('closes when its close button is clicked and reports it', async () => {
    const onOpenChange = vi.fn();
    render(DialogFixture, { onOpenChange });
    await settle();
    const button = closeButton(slot('dialog-content')!)!;
    expect(button.className).toContain('absolute end-4 top-4');
    button.click();
    await settle();
    expect(onOpenChange).toHaveBeenCalledWith(false);
    expect(slot('dialog-content')).toBeNull();
  });

  it('closes from a DialogClose of the caller', async () => {
    const onOpenChange = vi.fn();
    render(DialogFixture, { onOpenChange });
    await settle();
    document.querySelector<HTMLElement>('[data-testid="plain-close"]')!.click();
    await settle();
    expect(onOpenChange).toHaveBeenCalledWith(false);
    expect(slot('dialog-content')).toBeNull();
  });

  it('has no close button when showCloseButton is false', async () => {
    render(DialogFixture, { showCloseButton: false });
    await settle();
    expect(closeButton(slot('dialog-content')!)).toBeUndefined();
  });

  it("lets a caller's bg-popover replace the base bg-background", async () => {
    render(DialogFixture, { contentClass: 'bg-popover' });
    await settle();
    const classes = slot('dialog-content')!.className.split(' ');
    expect(classes).toContain('bg-popover');
    expect(classes).not.toContain('bg-background');
  });

  it('renders nothing while closed', async () => {
    render(DialogFixture, { open: false });
    await settle();
    expect(slot('dialog-content')).toBeNull();
    expect(slot('dialog-overlay')).toBeNull();
  });
});

describe('AlertDialog', () => {
  it('runs the action without closing by itself', async () => {
    const onAction = vi.fn();
    const onOpenChange = vi.fn();
    render(AlertDialogFixture, { onAction, onOpenChange });
    await settle();
    slot('alert-dialog-action')!.click();
    await settle();
    expect(onAction).toHaveBeenCalledOnce();
    expect(onOpenChange).not.toHaveBeenCalled();
    expect(slot('alert-dialog-content')?.dataset.state).toBe('open');
  });

  it('closes from its cancel button, which looks like an outline button', async () => {
    const onOpenChange = vi.fn();
    render(AlertDialogFixture, { onOpenChange });
    await settle();
    const cancel = slot('alert-dialog-cancel')!;
    expect(cancel.className).toContain('border shadow-xs');
    cancel.click();
    await settle();
    expect(onOpenChange).toHaveBeenCalledWith(false);
    expect(slot('alert-dialog-content')).toBeNull();
  });

  it('has no close button of its own', async () => {
    render(AlertDialogFixture, {});
    await settle();
    expect(closeButton(slot('alert-dialog-content')!)).toBeUndefined();
    expect(slot('alert-dialog-content')!.getAttribute('role')).toBe('alertdialog');
  });
});

describe('Sheet', () => {
  it('always has a close button that closes it, and slides in from its side', async () => {
    const onOpenChange = vi.fn();
    render(SheetFixture, { onOpenChange });
    await settle();
    const panel = slot('sheet-content')!;
    expect(panel.className).toContain('inset-y-0 end-0 h-full w-3/4 border-s sm:max-w-sm');
    closeButton(panel)!.click();
    await settle();
    expect(onOpenChange).toHaveBeenCalledWith(false);
    expect(slot('sheet-content')).toBeNull();
  });
});
