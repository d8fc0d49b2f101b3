/**
 * Going through the workspace window as a user does: answering the file dialogs, clicking and
 * typing, and reading back what reached the workspace file.
 */
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { inject } from 'vitest';
import { AUTOMATION_ANSWER_DIALOG } from '../../../ui/host/commands';
import { type App, artifactDir, invokeFromPage } from './app';

/** A new folder for a test's files; the caller removes it. */
export function scratchFolder(name: string): string {
  return mkdtempSync(join(tmpdir(), `quor-e2e-${name}-`));
}

/** An element the driver found was gone before it could be looked at: the page changed meanwhile. */
function isStaleElement(error: unknown): boolean {
  return error instanceof Error && /stale element/iu.test(`${error.name} ${error.message}`);
}

/**
 * Waits until `check` answers true; fails with `what` after `timeout` ms. A check that meets an
 * element removed while the driver looked at it is asked again.
 */
export async function until(check: () => boolean | Promise<boolean>, what = 'a condition', timeout = 10_000): Promise<void> {
  const deadline = Date.now() + timeout;
  for (;;) {
    try {
      if (await check()) return;
    } catch (error) {
      if (!isStaleElement(error)) throw error;
    }
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

/** Waits until no transition or animation runs: a dialog or menu fading out still takes clicks. */
export async function settled(app: App): Promise<void> {
  await until(
    () =>
      app.execute(() =>
        document
          .getAnimations()
          .every((animation) => animation.playState !== 'running' || animation.effect?.getComputedTiming().iterations === Infinity)
      ),
    'the animations to end'
  );
}

/** The next native file dialog answers `path` (null: the user cancels it). */
export async function answerNextDialog(app: App, path: string | null): Promise<void> {
  const answer = await invokeFromPage(app, AUTOMATION_ANSWER_DIALOG, { answer: path });
  if (answer.err) throw new Error(answer.err);
}

/** The next dialog is shown on screen as the application shows it, and stays until it is answered there. */
export async function showNextDialogOnScreen(app: App): Promise<void> {
  const answer = await invokeFromPage(app, AUTOMATION_ANSWER_DIALOG, { answer: { native: true } });
  if (answer.err) throw new Error(answer.err);
}

/** Clicks the button whose text is exactly `text`. */
export async function clickButton(app: App, text: string): Promise<void> {
  const button = await app.$(`button=${text}`);
  await button.waitForClickable({ timeout: 5_000 });
  await button.click();
}

/** Clicks the menu item (of an open dropdown or context menu) whose text starts with `text`. */
export async function clickMenuItem(app: App, text: string): Promise<void> {
  const item = await app.$(`//*[@role="menuitem" and starts-with(normalize-space(.), ${JSON.stringify(text)})]`);
  await item.waitForClickable({ timeout: 5_000 });
  // A submenu takes its place and zooms in over its first frames: a press on an item still
  // moving ends beside it, and the menu takes it for no choice.
  await settled(app);
  const element = await item.getElement();
  await until(() => holdsStill(app, element), `the menu item ${text} to hold still`);
  await item.click();
}

/** Whether `element` stands in the same place over two frames. */
function holdsStill(app: App, element: WebdriverIO.Element): Promise<boolean> {
  return app.executeAsync((target: Element, done: (still: boolean) => void) => {
    const place = () => JSON.stringify(target.getBoundingClientRect());
    const before = place();
    requestAnimationFrame(() => requestAnimationFrame(() => done(place() === before)));
  }, element);
}

/** Creates a workspace at `path` from the welcome dialog and waits until its first chapter is shown. */
export async function newWorkspaceFromWelcome(app: App, path: string): Promise<void> {
  await answerNextDialog(app, path);
  await clickButton(app, 'New Workspace');
  await waitForEditorText(app, '');
  // The welcome dialog may still be fading out over the text, taking clicks.
  await settled(app);
}

/** The editable root of the chapter editor. */
export async function editorRoot(app: App): Promise<WebdriverIO.Element> {
  const root = app.$('[contenteditable="true"]');
  await root.waitForExist({ timeout: 10_000 });
  return root.getElement();
}

/** The editor's text as the user sees it, blocks separated by line feeds. */
export async function editorText(app: App): Promise<string> {
  return app.execute(() => {
    const root = document.querySelector('[contenteditable="true"]');
    if (!root) return '';
    return Array.from(root.children, (block) => (block as HTMLElement).innerText.replace(/\n$/u, '')).join('\n');
  });
}

/**
 * Waits until an editable chapter shows exactly `text`. Without a chapter the editor takes no
 * text and has no editable root, so an empty `text` alone would be met before a chapter loads.
 */
export async function waitForEditorText(app: App, text: string): Promise<void> {
  const editable = (): Promise<boolean> => app.execute(() => document.querySelector('[contenteditable="true"]') !== null);
  await until(async () => (await editable()) && (await editorText(app)) === text, `the editor to show ${JSON.stringify(text)}`);
}

/** Puts the caret at the end of the chapter's text with a click, as a user starting to write would. */
export async function clickIntoText(app: App): Promise<void> {
  const root = await editorRoot(app);
  await root.click();
  await app.keys(['Control', 'End']);
}

/**
 * Types `text` one key at a time. The driver drops the second of two equal keys sent in one
 * action sequence, so every character goes out on its own.
 */
export async function typeText(app: App, text: string): Promise<void> {
  for (const character of text) await app.keys(character === '\n' ? ['Enter'] : [character]);
}

/** Presses a combination such as ['Control', 'Shift', 'Enter'] (modifiers first) and releases it. */
export async function pressKeys(app: App, keys: string[]): Promise<void> {
  await app.keys(keys);
}

/** Rows of a query on the workspace file, as the sqlite3 shell reads them. */
export function queryFile(path: string, sql: string): Record<string, unknown>[] {
  // The application may be writing: wait for its lock instead of failing at once.
  const out = execFileSync('sqlite3', ['-json', '-readonly', '-cmd', '.timeout 5000', path, sql], {
    encoding: 'utf8',
    maxBuffer: 1 << 28,
    stdio: ['ignore', 'pipe', 'pipe']
  });
  return out.trim() === '' ? [] : (JSON.parse(out) as Record<string, unknown>[]);
}

/** The stored `content` text of a chapter, addressed by its slugs. */
export function storedContent(path: string, seriesSlug: string, bookSlug: string, chapterSlug: string): string {
  const rows = queryFile(
    path,
    `SELECT c.content FROM chapters c JOIN books b ON c.book_id = b.id JOIN series s ON b.series_id = s.id
     WHERE s.slug = '${seriesSlug}' AND b.slug = '${bookSlug}' AND c.slug = '${chapterSlug}'`
  );
  if (rows.length !== 1) throw new Error(`no chapter ${seriesSlug}/${bookSlug}/${chapterSlug} in ${path}`);
  return rows[0].content as string;
}

/** The texts of the stored chapter's blocks, read from its JSON: one string per block. */
export function storedBlocks(path: string, seriesSlug = 'series-1', bookSlug = 'book-1', chapterSlug = 'chapter-1'): string[] {
  const content = JSON.parse(storedContent(path, seriesSlug, bookSlug, chapterSlug)) as StoredContent | null;
  return (content?.root.children ?? []).map((block) => (block.children ?? []).map((leaf) => leaf.text ?? '\n').join(''));
}

export interface StoredNode {
  type: string;
  text?: string;
  format?: number | string;
  tag?: string;
  children?: StoredNode[];
  [key: string]: unknown;
}

export interface StoredContent {
  root: StoredNode & { children: StoredNode[] };
}

/** The process id of the application the driver started for this test file (the run's driver unless another's is given). */
export function appPid(driverPid: number = inject('driverPid')): number {
  const out = execFileSync('pgrep', ['-P', String(driverPid), '-f', 'out/quor-tolvane-automation'], {
    encoding: 'utf8'
  });
  const pids = out.trim().split('\n').map(Number);
  if (pids.length !== 1) throw new Error(`expected one application process, found ${out}`);
  return pids[0];
}

/** True while the process `pid` runs. */
export function isRunning(pid: number): boolean {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

/**
 * Asks the application's windows to close the way a window manager's close button does; only
 * those titled `title` when it is given.
 */
export function closeLikeWindowManager(pid: number, title?: string): void {
  execFileSync('/usr/bin/python3', [join(import.meta.dirname, 'wm_close.py'), String(pid), ...(title === undefined ? [] : [title])]);
}

/**
 * A real click of mouse `button` (3: the right one) at (x, y) of the application's window, through
 * the X server, as from a mouse: the driver's own clicks never open GTK's menus.
 */
export function clickThroughX(pid: number, x: number, y: number, button: number): void {
  xInput('click', String(pid), 'Quor Tolvane', String(Math.round(x)), String(Math.round(y)), String(button));
}

/** Moves the pointer to (x, y) of the application's window through the X server, as a mouse does. */
export function moveThroughX(pid: number, x: number, y: number): void {
  xInput('move', String(pid), 'Quor Tolvane', String(Math.round(x)), String(Math.round(y)));
}

/** Presses and releases the key of X keysym `name` (Escape) through the X server, as a keyboard does. */
export function pressThroughX(name: string): void {
  xInput('key', name);
}

/**
 * Presses each key combination in turn (X keysym names joined by "+": "shift+F10", "Menu",
 * "ctrl+backslash", "Tab") through the X server into the application's window, as a keyboard
 * does: the driver's keys skip GTK's key bindings, such as the context-menu keys.
 */
export function keysThroughX(pid: number, ...combos: string[]): void {
  xInput('keys', String(pid), 'Quor Tolvane', ...combos);
}

/** Types `text` (letters, digits, blanks and the signs of a US keyboard) through the X server into the application's window. */
export function typeThroughX(pid: number, text: string): void {
  xInput('type', String(pid), 'Quor Tolvane', text);
}

/** Keeps a picture of the whole screen, GTK's menus and dialogs included, under out/test-artifacts/e2e/. */
export function keepScreenPicture(name: string): string {
  mkdirSync(artifactDir, { recursive: true });
  const file = join(artifactDir, `${name}.png`);
  xInput('shot', file);
  return file;
}

function xInput(...args: string[]): void {
  execFileSync('/usr/bin/python3', [join(import.meta.dirname, 'x_input.py'), ...args]);
}

/** The titles of the application's windows on screen, its dialogs included. */
export function windowTitles(pid: number): string[] {
  const out = execFileSync('/usr/bin/python3', [join(import.meta.dirname, 'wm_close.py'), '--titles', String(pid)], {
    encoding: 'utf8'
  });
  return out.split('\n').filter((line) => line !== '');
}

/**
 * The text of the first element matching `selector`, whole: the driver's own text reading
 * answers nothing for text cut off with an ellipsis.
 */
export async function textOf(app: App, selector: string): Promise<string> {
  return app.execute((wanted: string) => document.querySelector(wanted)?.textContent ?? '', selector);
}

/** The workspace name in the sidebar's menu trigger, whole even where it is cut off on screen. */
export async function workspaceName(app: App): Promise<string> {
  return app.execute(() => document.querySelector('[data-testid="workspace-name"]')?.textContent ?? '');
}

/** Opens the workspace menu at the top of the sidebar and chooses `item`. */
export async function workspaceMenu(app: App, item: string): Promise<void> {
  const trigger = await app.$('[data-testid="workspace-name"]');
  await trigger.waitForClickable({ timeout: 5_000 });
  await trigger.click();
  await clickMenuItem(app, item);
}

/** Creates a further workspace at `path` from the workspace menu and waits until it is shown. */
export async function newWorkspaceFromMenu(app: App, path: string): Promise<void> {
  await answerNextDialog(app, path);
  await workspaceMenu(app, 'New Workspace');
  const name = path.slice(path.lastIndexOf('/') + 1).replace(/\.quor$/iu, '');
  await until(async () => (await workspaceName(app)) === name, `workspace ${name}`);
  await waitForEditorText(app, '');
}

let numbered = 0;

/**
 * Creates a further workspace from the workspace menu at "<label>-<n>.quor" in `folder`, n
 * counting the workspaces made so, and waits until the window has settled; answers its path.
 */
export async function numberedWorkspace(app: App, folder: string, label: string): Promise<string> {
  numbered += 1;
  const path = join(folder, `${label}-${numbered}.quor`);
  await newWorkspaceFromMenu(app, path);
  await settled(app);
  return path;
}

/** Creates a workspace at `path` from the welcome dialog, or from the workspace menu once one is open. */
export async function newWorkspace(app: App, path: string): Promise<void> {
  const open = await app.execute(() => document.querySelector('[data-testid="workspace-name"]') !== null);
  if (open) await newWorkspaceFromMenu(app, path);
  else await newWorkspaceFromWelcome(app, path);
}

/** Clicks the sidebar entry (an item or an add entry) whose text is exactly `text`. */
export async function clickSidebarEntry(app: App, text: string): Promise<void> {
  await (await sidebarEntry(app, text)).click();
}

/**
 * Opens the context menu of `element` as a right click at its centre does. The driver's own
 * right click leaves the right button pressed in the web view, after which no left press starts
 * a pointer event, so the press is dispatched in the page instead.
 */
export async function openContextMenu(app: App, element: WebdriverIO.Element): Promise<void> {
  await app.execute((target: Element) => {
    const box = target.getBoundingClientRect();
    const at = { clientX: box.left + box.width / 2, clientY: box.top + box.height / 2 };
    target.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2, buttons: 2, ...at }));
  }, element);
}

/** The sidebar entry whose text is exactly `text`. */
export async function sidebarEntry(app: App, text: string): Promise<WebdriverIO.Element> {
  const entry = app.$(`//*[@data-slot="sidebar-menu-button" and normalize-space(.)=${JSON.stringify(text)}]`);
  await entry.waitForClickable({ timeout: 5_000 });
  return entry.getElement();
}

/** Right-clicks the sidebar item `text` and chooses `item` in its menu. */
export async function sidebarItemMenu(app: App, text: string, item: string): Promise<void> {
  await openContextMenu(app, await sidebarEntry(app, text));
  await clickMenuItem(app, item);
}

/** Opens the settings dialog from the sidebar's footer. */
export async function openSettings(app: App): Promise<void> {
  await (await app.$('button[aria-label="Settings"]')).click();
  await (await app.$('[data-settings-page]')).waitForDisplayed({ timeout: 5_000 });
}

/** Shows a page of the settings dialog from its page list. */
export async function showSettingsPage(app: App, label: string): Promise<void> {
  await (await app.$(`//button[@data-slot="sidebar-menu-button" and normalize-space(.)="${label}"]`)).click();
  await until(
    async () => (await (await app.$('[data-settings-page]')).getAttribute('data-settings-page')) === label.toLowerCase(),
    `the ${label} page`
  );
}

/** Clicks the button reading `text` among the controls under the setting labelled `label`. */
export async function clickSetting(app: App, label: string, text: string): Promise<void> {
  const button = await app.$(
    `//div[normalize-space(text())="${label}"]/following-sibling::*[1]/descendant-or-self::button[normalize-space(.)="${text}"]`
  );
  await button.click();
}
