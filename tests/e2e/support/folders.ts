import { rmSync } from 'node:fs';

/**
 * Removes a folder an application wrote to. WebKit's helper processes can outlive the window by a
 * moment and still create files there, so a removal that races them is tried again.
 */
export async function removeFolder(dir: string): Promise<void> {
  for (let attempt = 0; ; attempt += 1) {
    try {
      rmSync(dir, { recursive: true, force: true });
      return;
    } catch (error) {
      if (attempt >= 30) throw error;
      await new Promise((r) => setTimeout(r, 100));
    }
  }
}
