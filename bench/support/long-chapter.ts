/** A window of one build that shows a long chapter, each time from a fresh copy with the settings of a run. */
import { join } from 'node:path';
import { launchApp, type App } from '../../tests/e2e/support/app';
import { openFromWorkspaceMenu, prepareWorkspaceCopy } from '../../tests/e2e/support/prepared';
import { editorRoot, newWorkspaceFromWelcome, until } from '../../tests/e2e/support/workspace';
import type { ChapterContent } from '../../ui/data/types';
import { automationBinaryOf, type Build } from './builds';

export interface LongChapterWindow {
  app: App;
  /** Opens a fresh copy of the long chapter with these settings through the workspace menu, as a user opens a file. */
  open(settings: { animatedCaret: boolean; typewriterMode: boolean }): Promise<void>;
  /** Waits until every block of the chapter is laid out (`wholeChapterLaidOut`). */
  whole(): Promise<void>;
  close(): Promise<void>;
}

/** Waits until every block of the chapter shown is laid out: a long chapter's later blocks come back in the frames after it opens. */
export function wholeChapterLaidOut(app: App): Promise<void> {
  return until(async () => app.execute(() => document.querySelector('.editor-block-deferred') === null), 'the whole chapter', 60_000);
}

let windows = 0;

/** Starts the test build of `build` under the run's driver; its workspace files go to `folder`. */
export async function longChapterWindow(build: Build, folder: string, content: ChapterContent): Promise<LongChapterWindow> {
  windows += 1;
  const prefix = join(folder, `window-${windows}`);
  const first = `${prefix}-first.quor`;
  const firstBlock = (content.root.children[0].children[0] as { text: string }).text;
  const app = await launchApp(undefined, undefined, [], automationBinaryOf(build));
  await newWorkspaceFromWelcome(app, first);
  let opened = 0;
  return {
    app,
    open: async (settings) => {
      opened += 1;
      const path = `${prefix}-long-${opened}.quor`;
      prepareWorkspaceCopy(first, path, content, settings);
      await openFromWorkspaceMenu(app, path, firstBlock, 60_000);
      await editorRoot(app);
    },
    whole: () => wholeChapterLaidOut(app),
    close: async () => {
      await app.deleteSession();
    }
  };
}
