import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { type App, keepScreenshot, launchApp } from './support/app';
import { removeFolder } from './support/folders';
import {
  answerNextDialog,
  clickIntoText,
  clickSetting,
  clickSidebarEntry,
  editorText,
  newWorkspaceFromWelcome,
  openSettings,
  pressKeys,
  queryFile,
  scratchFolder,
  settled,
  sidebarEntry,
  showSettingsPage,
  sidebarItemMenu,
  storedBlocks,
  storedContent,
  type StoredContent,
  typeText,
  until,
  waitForEditorText
} from './support/workspace';

/** A query on the workspace file, tried again while the application holds its write lock. */
function queryUnlocked(path: string, sql: string): Record<string, unknown>[] {
  for (let attempt = 0; ; attempt += 1) {
    try {
      return queryFile(path, sql);
    } catch (error) {
      if (attempt >= 40 || !String(error).includes('database is locked')) throw error;
      Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 50);
    }
  }
}

/** The metadata rows of the workspace file, key to value. */
function storedMetadata(path: string): Record<string, string> {
  return Object.fromEntries(
    queryUnlocked(path, 'SELECT key, value FROM metadata ORDER BY key').map((row) => [row.key, row.value])
  );
}

function storedSettings(path: string): Record<string, unknown> | undefined {
  const text = storedMetadata(path).settings;
  return text === undefined ? undefined : (JSON.parse(text) as Record<string, unknown>);
}

function snapshotCount(path: string): number {
  return Number(queryUnlocked(path, 'SELECT count(*) AS n FROM chapter_history')[0].n);
}

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/** Keeps a screenshot once the panels have stopped moving and the last change has been painted. */
async function stillScreenshot(app: App, name: string): Promise<void> {
  await settled(app);
  await keepScreenshot(app, name);
}

/** What the controls under the setting labelled `label` read. */
async function settingText(app: App, label: string): Promise<string> {
  const controls = await app.$(`//div[normalize-space(text())="${label}"]/following-sibling::*[1]`);
  return (await controls.getText()).replace(/\s+/g, ' ').trim();
}

async function closeWithEscape(app: App, selector: string): Promise<void> {
  await pressKeys(app, ['Escape']);
  await (await app.$(selector)).waitForExist({ reverse: true, timeout: 5_000 });
}

/** Picks an auto-save choice in the settings dialog (opening it if need be), closes it and waits for the stored value. */
async function chooseAutoSave(app: App, workspace: string, label: string, interval: number): Promise<void> {
  if (!(await app.$('[data-settings-page]').isExisting())) await openSettings(app);
  await showSettingsPage(app, 'General');
  await clickSetting(app, 'Auto-save Interval', label);
  await closeWithEscape(app, '[data-settings-page]');
  await until(() => storedSettings(workspace)?.autoSaveInterval === interval, `the interval ${label} to be stored`);
}

/** The author an exported EPUB names in its package document. */
function epubAuthor(file: string): string {
  const script = [
    'import re, sys, zipfile',
    'z = zipfile.ZipFile(sys.argv[1])',
    "opf = next(n for n in z.namelist() if n.endswith('.opf'))",
    "m = re.search(r'<dc:creator[^>]*>(.*?)</dc:creator>', z.read(opf).decode('utf-8'), re.S)",
    "print(m.group(1) if m else '')"
  ].join('\n');
  return execFileSync('python3', ['-c', script, file], { encoding: 'utf8' }).trim();
}

function isWholeZip(file: string): boolean {
  if (!existsSync(file)) return false;
  try {
    execFileSync('unzip', ['-tqq', file], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
}

/** The window of a test group, started on a new workspace made from the welcome dialog. */
interface WindowOnWorkspace {
  app: App;
  folder: string;
  workspace: string;
}

function useWindowOnNewWorkspace(name: string, fileName: string): WindowOnWorkspace {
  const session = {} as WindowOnWorkspace;
  beforeAll(async () => {
    session.folder = scratchFolder(name);
    session.workspace = join(session.folder, fileName);
    session.app = await launchApp();
    await newWorkspaceFromWelcome(session.app, session.workspace);
  });
  afterAll(async () => {
    await session.app?.deleteSession();
    if (session.folder) await removeFolder(session.folder);
  });
  return session;
}

describe('the settings dialog in the window', () => {
  const session = useWindowOnNewWorkspace('settings', 'Settings Test.quor');

  it('stores every changed setting and the workspace metadata in the file after the delayed save', async () => {
    const { app, workspace } = session;
    await openSettings(app);
    expect(await settingText(app, 'Font Size')).toBe('− 18px +');
    await clickSetting(app, 'Font Size', '+');
    await clickSetting(app, 'First Line Indent', '−');
    expect(await settingText(app, 'First Line Indent')).toBe('− 1.5x (1.5em) +');
    await clickSetting(app, 'Animated Caret', 'On');
    await clickSetting(app, 'Typewriter Mode', 'Off');
    await stillScreenshot(app, 'settings-editor');
    // The editor follows at once.
    expect(await app.execute(() => getComputedStyle(document.querySelector('[contenteditable="true"]')!).fontSize)).toBe('19px');

    await showSettingsPage(app, 'General');
    await clickSetting(app, 'Auto-save Interval', '10s');
    await clickSetting(app, 'Spell Check', 'Off');
    await stillScreenshot(app, 'settings-general');

    await showSettingsPage(app, 'Metadata');
    await (await app.$('#ws-author')).click();
    await typeText(app, 'Ann Writer');
    await (await app.$('#ws-rights')).click();
    await typeText(app, '© "Ann" <2025>');
    // The page's note at the top in the picture, not only the field typed last.
    await app.execute(() => document.querySelector('[data-settings-page]')!.scrollTo(0, 0));
    await stillScreenshot(app, 'settings-metadata');

    await showSettingsPage(app, 'About');
    const about = await (await app.$('[data-settings-page]')).getText();
    expect(about).toContain('Version');
    expect(about).toContain('0.1.0');
    expect(about).toContain(workspace);
    await stillScreenshot(app, 'settings-about');

    await until(() => storedSettings(workspace)?.spellCheck === true, 'the settings to be stored');
    expect(storedSettings(workspace)).toEqual({
      editorFontSize: 19,
      editorIndentSize: 1.5,
      animatedCaret: false,
      typewriterMode: true,
      autoSaveInterval: 10000,
      spellCheck: true,
      backupsEnabled: true,
      backupsKept: 20
    });
    await until(() => storedMetadata(workspace)['export-metadata']?.includes('<2025>'), 'the metadata to be stored');
    expect(JSON.parse(storedMetadata(workspace)['export-metadata'])).toEqual({
      language: 'en',
      author: 'Ann Writer',
      rights: '© "Ann" <2025>'
    });
  });

  it('comes back on the page it was closed on, and with autosave off typing writes nothing until Save', async () => {
    const { app, workspace } = session;
    await closeWithEscape(app, '[data-settings-page]');
    await openSettings(app);
    expect(await (await app.$('[data-settings-page]')).getAttribute('data-settings-page')).toBe('about');
    await chooseAutoSave(app, workspace, 'Off', 0);

    await clickIntoText(app);
    await typeText(app, 'abc');
    await waitForEditorText(app, 'abc');
    await sleep(1500);
    expect(storedContent(workspace, 'series-1', 'book-1', 'chapter-1')).toBe('null');
    await pressKeys(app, ['Control', 's']);
    await until(() => snapshotCount(workspace) === 1, 'the explicit save');
    expect(storedBlocks(workspace)).toEqual(['abc']);
  });
});

describe('the chapter history sheet in the window', () => {
  const session = useWindowOnNewWorkspace('history', 'History Test.quor');

  /** Each snapshot's text, oldest first, its blocks joined by line feeds. */
  function snapshotTexts(path: string): string[] {
    return queryUnlocked(path, 'SELECT content FROM chapter_history ORDER BY saved_at, id').map((row) => {
      const content = JSON.parse(row.content as string) as StoredContent | null;
      return (content?.root.children ?? []).map((block) => (block.children ?? []).map((leaf) => leaf.text ?? '').join('')).join('\n');
    });
  }

  /** Restores the newest ("first") or oldest ("last") of the `listed` versions through the sheet. */
  async function restoreFromSheet(app: App, row: 'first' | 'last', listed: number, screenshot?: string): Promise<void> {
    await sidebarItemMenu(app, 'Chapter 1', 'Restore Chapter...');
    // The sheet shows the versions it listed before until the new list answers.
    await until(async () => (await app.$$('[data-history-entry]').length) === listed, `${listed} saved versions`);
    await settled(app);
    const entry = await app.$(`[data-history-entry]:${row}-child`);
    await (await entry.$('button[aria-label="Restore this version"]')).click();
    await (await entry.$('p=Your current text is kept in the history.')).waitForDisplayed({ timeout: 5_000 });
    if (screenshot) await stillScreenshot(app, screenshot);
    await (await entry.$('button=Restore')).click();
    await (await app.$('[data-slot="sheet-content"]')).waitForExist({ reverse: true, timeout: 5_000 });
  }

  it('restores the oldest of three saves, keeping the unsaved typing it replaces restorable', async () => {
    const { app, workspace } = session;
    await clickIntoText(app);
    for (const [index, words] of ['first', ' second', ' third'].entries()) {
      await typeText(app, words);
      await pressKeys(app, ['Control', 's']);
      await until(() => snapshotCount(workspace) === index + 1, `save ${index + 1}`);
    }
    // A slow autosave, so that the text typed next is still waiting to be written during the restore.
    await chooseAutoSave(app, workspace, '10s', 10_000);
    await clickIntoText(app);
    await typeText(app, ' unsaved');
    const typedAt = Date.now();

    await sidebarItemMenu(app, 'Chapter 1', 'Restore Chapter...');
    await until(async () => (await app.$$('[data-history-entry]').length) === 3, 'three saved versions');
    const rowTexts = await app.execute(() =>
      [...document.querySelectorAll<HTMLElement>('[data-history-entry]')].map((row) => row.innerText.replace(/\s+/g, ' ').trim())
    );
    expect(rowTexts).toEqual([
      'Just now 3 words',
      'Just now 2 words',
      'Just now 1 words'
    ]);
    await stillScreenshot(app, 'history-sheet');
    await pressKeys(app, ['Escape']);
    await (await app.$('[data-slot="sheet-content"]')).waitForExist({ reverse: true, timeout: 5_000 });

    await restoreFromSheet(app, 'last', 3, 'history-sheet-confirm');
    await waitForEditorText(app, 'first');
    expect(storedBlocks(workspace)).toEqual(['first']);
    expect(snapshotTexts(workspace)).toEqual(['first', 'first second', 'first second third', 'first second third unsaved']);

    // Past the moment the waiting autosave of "first second third unsaved" would have fired.
    await sleep(Math.max(0, typedAt + 10_500 - Date.now()));
    expect(storedBlocks(workspace)).toEqual(['first']);
    expect(await editorText(app)).toBe('first');

    // The newest version back: the restored text it replaces is kept in its turn.
    await restoreFromSheet(app, 'first', 4);
    await waitForEditorText(app, 'first second third unsaved');
    expect(storedBlocks(workspace)).toEqual(['first second third unsaved']);
    expect(snapshotTexts(workspace).slice(3)).toEqual(['first second third unsaved', 'first']);
  });

  it('keeps the earlier versions through fifteen saves of unchanged text', async () => {
    const { app, workspace } = session;
    await clickIntoText(app);
    await typeText(app, ' again');
    const start = snapshotCount(workspace);
    await pressKeys(app, ['Control', 's']);
    await until(() => snapshotCount(workspace) === start + 1, 'the save of the new text');
    const before = snapshotTexts(workspace);
    for (let i = 0; i < 15; i += 1) {
      await pressKeys(app, ['Control', 's']);
      await sleep(50);
    }
    // Saves run in order, so once this one is stored every press before it has been handled.
    await clickIntoText(app);
    await typeText(app, '!');
    await pressKeys(app, ['Control', 's']);
    await until(() => snapshotCount(workspace) === before.length + 1, 'the save after the fifteen');
    expect(snapshotTexts(workspace)).toEqual([...before, 'first second third unsaved again!']);
  });
});

describe('the export metadata dialog in the window', () => {
  const session = useWindowOnNewWorkspace('metadata', 'Metadata Test.quor');

  it('keeps a keystroke made just before closing under the book only, and each export uses its own author', async () => {
    const { app, folder, workspace } = session;
    await openSettings(app);
    await showSettingsPage(app, 'Metadata');
    await (await app.$('#ws-author')).click();
    await typeText(app, 'Ann Workspace');
    await closeWithEscape(app, '[data-settings-page]');

    await sidebarItemMenu(app, 'Book 1', 'Metadata...');
    const author = await app.$('#meta-author');
    await author.waitForDisplayed({ timeout: 5_000 });
    expect(await author.getAttribute('placeholder')).toBe('Ann Workspace (workspace)');
    expect(await (await app.$('#meta-language')).getAttribute('placeholder')).toBe('en (workspace)');
    expect(await (await app.$('#meta-publisher')).getAttribute('placeholder')).toBe('');
    const title = await app.$('//*[@data-slot="dialog-content"][.//input[@id="meta-author"]]//*[@data-slot="dialog-title"]');
    expect(await title.getText()).toBe('Book: Book 1');
    await stillScreenshot(app, 'metadata-dialog');
    await author.click();
    await typeText(app, 'Bob Book');
    await closeWithEscape(app, '#meta-author');

    await until(() => storedMetadata(workspace)['export-metadata:book:series-1/book-1'] !== undefined, 'the book entry');
    const stored = storedMetadata(workspace);
    expect(stored['export-metadata:book:series-1/book-1']).toBe('{"author":"Bob Book"}');
    expect(Object.keys(stored).filter((key) => key.startsWith('export-metadata'))).toEqual([
      'export-metadata',
      'export-metadata:book:series-1/book-1'
    ]);
    expect(JSON.parse(stored['export-metadata']).author).toBe('Ann Workspace');

    await clickSidebarEntry(app, '+ Add Book');
    await sidebarEntry(app, 'Book 2');
    const exports = { 'Book 1': join(folder, 'book-1.epub'), 'Book 2': join(folder, 'book-2.epub') };
    for (const [book, file] of Object.entries(exports)) {
      await answerNextDialog(app, file);
      await sidebarItemMenu(app, book, 'Export as EPUB');
      await until(() => isWholeZip(file), `the EPUB of ${book}`);
    }
    expect(epubAuthor(exports['Book 1'])).toBe('Bob Book');
    expect(epubAuthor(exports['Book 2'])).toBe('Ann Workspace');
  });

  it("shows a book under a series with its own author that author, marked as the series', as its export uses it", async () => {
    const { app, folder, workspace } = session;
    await sidebarItemMenu(app, 'Series 1', 'Metadata...');
    const author = await app.$('#meta-author');
    await author.waitForDisplayed({ timeout: 5_000 });
    expect(await author.getAttribute('placeholder')).toBe('Ann Workspace (workspace)');
    await author.click();
    await typeText(app, 'Pen Name');
    await closeWithEscape(app, '#meta-author');
    await until(() => storedMetadata(workspace)['export-metadata:series:series-1'] === '{"author":"Pen Name"}', 'the series entry');

    await sidebarItemMenu(app, 'Book 2', 'Metadata...');
    await (await app.$('#meta-author')).waitForDisplayed({ timeout: 5_000 });
    await until(async () => (await (await app.$('#meta-author')).getAttribute('placeholder')) === 'Pen Name (series)', 'the series author as the placeholder');
    expect(await (await app.$('#meta-language')).getAttribute('placeholder')).toBe('en (workspace)');
    await stillScreenshot(app, 'metadata-dialog-series-author');
    await closeWithEscape(app, '#meta-author');

    const file = join(folder, 'book-2-series.epub');
    await answerNextDialog(app, file);
    await sidebarItemMenu(app, 'Book 2', 'Export as EPUB');
    await until(() => isWholeZip(file), 'the EPUB of Book 2');
    expect(epubAuthor(file)).toBe('Pen Name');
  });
});

describe('the delete confirmation over the page', () => {
  const session = useWindowOnNewWorkspace('confirmation', 'Confirmation Test.quor');

  it('dims the page without a fade and leaves without an exit animation, the item gone after Delete', async () => {
    const { app } = session;
    await clickSidebarEntry(app, '+ Add Chapter');
    await sidebarEntry(app, 'Chapter 2');
    // Whether the overlay runs an animation as it comes into the page.
    await app.execute(() => {
      const scope = window as unknown as { overlayAnimated?: boolean };
      const watch = new MutationObserver(() => {
        const overlay = document.querySelector('[data-slot="alert-dialog-overlay"]');
        if (!overlay) return;
        scope.overlayAnimated = overlay.getAnimations().length > 0;
        watch.disconnect();
      });
      watch.observe(document.body, { childList: true, subtree: true });
    });
    await sidebarItemMenu(app, 'Chapter 2', 'Delete');
    await (await app.$('button=Delete')).waitForClickable();
    await stillScreenshot(app, 'delete-confirmation');
    // From the press on Delete, each frame while the panel is still in the page: does it animate?
    const exitAnimated = await app.executeAsync((done: (animated: boolean) => void) => {
      const panel = document.querySelector('[data-slot="alert-dialog-content"]')!;
      const button = [...panel.querySelectorAll('button')].find((b) => b.textContent?.trim() === 'Delete')!;
      let animated = false;
      let frames = 0;
      const frame = () => {
        frames += 1;
        if (panel.isConnected && panel.getAnimations().some((animation) => animation.playState === 'running')) animated = true;
        if (panel.isConnected && frames < 120) requestAnimationFrame(frame);
        else done(animated);
      };
      button.click();
      requestAnimationFrame(frame);
    });
    expect(await app.execute(() => (window as unknown as { overlayAnimated?: boolean }).overlayAnimated)).toBe(false);
    expect(exitAnimated).toBe(false);
    await until(async () => !(await app.$('//*[@data-slot="sidebar-menu-button" and normalize-space(.)="Chapter 2"]').isExisting()), 'Chapter 2 to go');
  });
});
