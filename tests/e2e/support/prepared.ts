/**
 * Workspaces prepared outside the window: a copy of the open file with a chapter text and
 * settings of the test's choosing, opened through the workspace menu as a user opens a file.
 */
import { execFileSync } from 'node:child_process';
import type { App } from './app';
import { answerNextDialog, until, workspaceMenu } from './workspace';

export type Block = string | { heading: string } | { centred: string };

function textRun(text: string) {
  return { detail: 0, format: 0, mode: 'normal', style: '', text, type: 'text', version: 1 };
}

/** Stored chapter content holding `blocks`: plain strings are paragraphs. */
export function chapterContent(blocks: Block[]): unknown {
  const children = blocks.map((block) => {
    const element = { direction: null, format: '', indent: 0, version: 1 };
    if (typeof block === 'string') {
      return { children: [textRun(block)], ...element, type: 'paragraph', textFormat: 0, textStyle: '' };
    }
    if ('heading' in block) return { children: [textRun(block.heading)], ...element, type: 'heading', tag: 'h2' };
    return { children: [textRun(block.centred)], ...element, format: 'center', type: 'paragraph', textFormat: 0, textStyle: '' };
  });
  return { root: { children, direction: null, format: '', indent: 0, type: 'root', version: 1 } };
}

const COPY_AND_FILL = `
import json, sqlite3, sys
source = sqlite3.connect(sys.argv[1])
target = sqlite3.connect(sys.argv[2])
source.backup(target)
source.close()
given = json.load(sys.stdin)
target.execute("UPDATE chapters SET content = ?", (json.dumps(given["content"], separators=(",", ":")),))
target.execute("INSERT OR REPLACE INTO metadata (key, value) VALUES ('settings', ?)", (json.dumps(given["settings"]),))
target.commit()
target.close()
`;

/**
 * Copies the workspace file `from` to `to`, giving every chapter of the copy `content` and the
 * copy the stored `settings`.
 */
export function prepareWorkspaceCopy(from: string, to: string, content: unknown, settings: Record<string, unknown>): void {
  execFileSync('python3', ['-c', COPY_AND_FILL, from, to], { input: JSON.stringify({ content, settings }) });
}

/**
 * Opens the workspace file `path` from the sidebar's workspace menu and waits (up to `timeout`
 * ms) until the editor shows the opened chapter, whose first block is `firstBlock`.
 */
export async function openFromWorkspaceMenu(app: App, path: string, firstBlock: string, timeout = 10_000): Promise<void> {
  // The text shown before may begin the same way: its first block is marked, so that only the
  // block the opened chapter brings counts.
  await app.execute(() => document.querySelector('[contenteditable="true"]')?.firstElementChild?.setAttribute('data-before-open', ''));
  await answerNextDialog(app, path);
  await workspaceMenu(app, 'Open Workspace');
  await until(
    async () =>
      (await app.execute(() => {
        const block = document.querySelector('[contenteditable="true"]')?.firstElementChild as HTMLElement | null;
        return block && !block.hasAttribute('data-before-open') ? block.innerText : null;
      })) === firstBlock,
    'the opened chapter to show',
    timeout
  );
}
