/**
 * Workspaces prepared outside the window: a copy of the open file with a chapter text and
 * settings of the test's choosing, opened through the workspace menu as a user opens a file.
 */
import { execFileSync } from 'node:child_process';
import { content, heading, paragraph, text } from '../../ui/export/support/fixtures';
import type { App } from './app';
import { answerNextDialog, until, workspaceMenu } from './workspace';

export type Block = string | { heading: string } | { centred: string };

/** Stored chapter content holding `blocks`: plain strings are paragraphs. */
export function chapterContent(blocks: Block[]): unknown {
  return content(
    ...blocks.map((block) => {
      if (typeof block === 'string') return paragraph([text(block)]);
      if ('heading' in block) return heading([text(block.heading)], 'h2');
      return paragraph([text(block.centred)], 'center');
    })
  );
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
