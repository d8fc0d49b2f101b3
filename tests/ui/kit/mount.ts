import { type Component, flushSync, mount, tick, unmount } from 'svelte';

const mounted: Record<string, unknown>[] = [];

/** Mounts a component into the document body and settles its first render. */
export function render<Props extends Record<string, unknown>>(component: Component<Props>, props: NoInfer<Props>) {
  const target = document.createElement('div');
  document.body.append(target);
  const instance = mount(component, { target, props });
  mounted.push(instance);
  flushSync();
  return { target, instance };
}

/** Lets pending microtasks and timers of the headless parts run, then flushes. */
export async function settle(): Promise<void> {
  for (let i = 0; i < 3; i++) {
    await tick();
    await new Promise((resolve) => setTimeout(resolve, 0));
    flushSync();
  }
}

export function cleanup(): void {
  for (const instance of mounted.splice(0)) unmount(instance);
  document.body.innerHTML = '';
}

export function slot(name: string): HTMLElement | null {
  return document.querySelector(`[data-slot="${name}"]`);
}

/** Resizes happy-dom's window, which fires its resize and media query change events. */
export function setWindowWidth(width: number): void {
  (window as unknown as { happyDOM: { setViewport(size: { width: number; height: number }): void } }).happyDOM.setViewport({
    width,
    height: 800
  });
}
