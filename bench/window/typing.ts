/**
 * Typing in the real window, measured: the time from each key to the frame that shows it, and
 * the floor to measure it against, a plain contenteditable element holding the same text in the
 * editor's place.
 */
import type { App } from '../../tests/e2e/support/app';

/** Records, for every key press from now on, the time from the key to the frame after it was drawn. */
export async function startLatencyProbe(app: App): Promise<void> {
  await app.execute(() => {
    const scope = window as unknown as { __latencies: number[]; __probe?: (e: KeyboardEvent) => void };
    scope.__latencies = [];
    const channel = new MessageChannel();
    const pending: number[] = [];
    channel.port1.onmessage = () => scope.__latencies.push(performance.now() - (pending.shift() ?? 0));
    scope.__probe = (event: KeyboardEvent) => {
      pending.push(event.timeStamp);
      // The message arrives once the frame holding the change has been drawn.
      requestAnimationFrame(() => channel.port2.postMessage(null));
    };
    document.addEventListener('keydown', scope.__probe, true);
  });
}

/** Stops the probe; answers the latencies it recorded, in ms. */
export async function stopLatencyProbe(app: App): Promise<number[]> {
  return app.execute(() => {
    const scope = window as unknown as { __latencies: number[]; __probe?: (e: KeyboardEvent) => void };
    if (scope.__probe) document.removeEventListener('keydown', scope.__probe, true);
    return scope.__latencies;
  });
}

/** Types `count` keys, letters and blanks, one at a time. */
export async function typeKeys(app: App, count: number): Promise<void> {
  const letters = 'abcdefghij ';
  for (let i = 0; i < count; i += 1) await app.keys(letters[i % letters.length]);
}

/** Replaces the editor's root, for the floor, by a plain contenteditable copy of its text and styles. */
export async function showPlainCopy(app: App): Promise<void> {
  await app.execute(() => {
    const root = document.querySelector<HTMLElement>('[contenteditable="true"]');
    if (!root) throw new Error('no editor');
    const plain = document.createElement('div');
    plain.id = 'plain-floor';
    plain.contentEditable = 'true';
    plain.className = root.className;
    plain.style.cssText = root.style.cssText;
    for (const block of root.children) {
      const p = document.createElement('p');
      p.className = block.className;
      p.textContent = block.textContent;
      plain.append(p);
    }
    root.style.display = 'none';
    root.after(plain);
    plain.focus();
    const range = document.createRange();
    range.selectNodeContents(plain.lastElementChild ?? plain);
    range.collapse(false);
    getSelection()?.removeAllRanges();
    getSelection()?.addRange(range);
  });
}

export async function removePlainCopy(app: App): Promise<void> {
  await app.execute(() => {
    document.getElementById('plain-floor')?.remove();
    const root = document.querySelector<HTMLElement>('[contenteditable="true"]');
    if (root) root.style.display = '';
  });
}
