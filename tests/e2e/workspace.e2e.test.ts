import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { copyFileSync, readFileSync, rmSync, truncateSync, writeFileSync } from 'node:fs';
import { basename, join } from 'node:path';
import JSZip from 'jszip';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { AUTOMATION_SHOWN_DIALOGS } from '../../ui/host/commands';
import { have, run, tools } from '../ui/export/support/tools';
import { type App, dataHome, invokeFromPage, keepScreenshot, launchApp } from './support/app';
import {
  answerNextDialog,
  clickButton,
  clickIntoText,
  clickMenuItem,
  clickSidebarEntry,
  editorText,
  newWorkspaceFromMenu,
  openContextMenu,
  queryFile,
  scratchFolder,
  settled,
  sidebarEntry,
  sidebarItemMenu,
  storedBlocks,
  typeText,
  until,
  textOf,
  waitForEditorText,
  workspaceMenu,
  workspaceName
} from './support/workspace';

const folder = scratchFolder('workspace');
let app: App;

const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/** The names a sidebar group lists, without its add entry. */
async function listed(group: 'Series' | 'Books' | 'Chapters'): Promise<string[]> {
  return app.execute((label: string) => {
    const labels = [...document.querySelectorAll('[data-sidebar="group-label"]')];
    const group = labels.find((element) => element.textContent?.trim() === label)?.closest('[data-slot="sidebar-group"]');
    return [...(group?.querySelectorAll('[data-slot="sidebar-menu-button"]') ?? [])]
      .map((button) => button.textContent?.trim() ?? '')
      .filter((name) => !name.startsWith('+ Add'));
  }, group);
}

/** The names marked active in the sidebar, in list order. */
async function activeItems(): Promise<string[]> {
  return app.execute(() =>
    [...document.querySelectorAll('[data-slot="sidebar-menu-button"][data-active="true"]')].map((b) => b.textContent?.trim() ?? '')
  );
}

async function toasts(): Promise<string[]> {
  return app.execute(() => [...document.querySelectorAll('[data-sonner-toast]')].map((t) => t.textContent?.trim() ?? ''));
}

async function isOpenDialogShowing(text: string): Promise<boolean> {
  return app.execute(
    (wanted: string) => [...document.querySelectorAll('[role="dialog"], [role="alertdialog"]')].some((d) => d.textContent?.includes(wanted)),
    text
  );
}

function sha256(file: string): string {
  return createHash('sha256').update(readFileSync(file)).digest('hex');
}

let count = 0;
async function freshWorkspace(label = 'ws'): Promise<string> {
  count += 1;
  const path = join(folder, `${label}-${count}.quor`);
  await app.keys(['Escape']);
  await newWorkspaceFromMenu(app, path);
  await settled(app);
  return path;
}

describe('the workspace window', () => {
  beforeAll(async () => {
    // The welcome dialog as a first start shows it: the files run before this one leave their
    // workspaces on the run's recent list.
    rmSync(join(dataHome(), 'com.kajru.quor-tolvane', 'recent-workspaces.json'), { force: true });
    app = await launchApp();
  });

  afterAll(async () => {
    await app?.deleteSession();
    rmSync(folder, { recursive: true, force: true });
  });

  afterEach(async (context) => {
    if (context.task.result?.state === 'fail') await keepScreenshot(app, `failed-${context.task.name.slice(0, 40)}`);
  });

  it('keeps the welcome dialog up until a workspace is open, and names the new one after its file', async () => {
    await until(() => isOpenDialogShowing('Create a new workspace or open an existing one.'), 'the welcome dialog');
    await keepScreenshot(app, 'welcome');
    await app.keys(['Escape']);
    await app.action('pointer').move({ x: 20, y: 20 }).down().up().perform();
    await pause(300);
    expect(await isOpenDialogShowing('Quor Tolvane')).toBe(true);
    // A cancelled pick brings the dialog back.
    await answerNextDialog(app, null);
    await clickButton(app, 'Open Existing');
    await until(() => isOpenDialogShowing('Open Existing'), 'the welcome dialog again');
    // The page's shortcuts work while the dialog is up; the action bar shows once a workspace is.
    await app.keys(['Control', 'k']);
    const path = join(folder, 'My Novel.QUOR');
    await answerNextDialog(app, path);
    await clickButton(app, 'New Workspace');
    await until(async () => (await workspaceName(app)) === 'My Novel', 'the new workspace');
    await (await app.$('[data-slot="command-input"]')).waitForDisplayed();
    await app.keys(['Escape']);
    await until(async () => !(await isOpenDialogShowing('Open Existing')), 'the welcome dialog to go');
    expect(await activeItems()).toEqual(['Series 1', 'Book 1', 'Chapter 1']);
    expect(await textOf(app, '[data-testid="breadcrumb"]')).toBe('Series 1 \u203a Book 1 \u203a Chapter 1');
    const shown = await invokeFromPage(app, AUTOMATION_SHOWN_DIALOGS);
    expect(shown.ok).toMatchObject([
      { kind: 'open', filters: [{ name: 'Quor Workspace', extensions: ['quor'] }] },
      { kind: 'save', defaultName: 'New Workspace.quor', filters: [{ name: 'Quor Workspace', extensions: ['quor'] }] }
    ]);
  });

  it('adds, renames, moves and deletes at each level, with the selection following', async () => {
    const path = await freshWorkspace();
    await clickSidebarEntry(app, '+ Add Chapter');
    await clickSidebarEntry(app, '+ Add Chapter');
    await until(async () => (await listed('Chapters')).length === 3, 'two added chapters');
    expect(await listed('Chapters')).toEqual(['Chapter 1', 'Chapter 2', 'Chapter 3']);
    expect(await activeItems()).toEqual(['Series 1', 'Book 1', 'Chapter 3']);
    await clickSidebarEntry(app, '+ Add Book');
    await until(async () => (await listed('Books')).length === 2, 'the added book');
    expect(await activeItems()).toEqual(['Series 1', 'Book 2', 'Chapter 1']);
    await clickSidebarEntry(app, 'Book 1');

    // The first item cannot move up, the last cannot move down.
    await openContextMenu(app, await sidebarEntry(app, 'Chapter 1'));
    await keepScreenshot(app, 'chapter-menu');
    const disabled = await app.execute(() =>
      [...document.querySelectorAll('[role="menuitem"]')].map((item) => `${item.textContent?.trim()}${item.hasAttribute('data-disabled') ? ' (off)' : ''}`)
    );
    expect(disabled).toEqual(['Rename', 'Move Up (off)', 'Move Down', 'Restore Chapter...', 'Delete']);
    await clickMenuItem(app, 'Move Down');
    await until(async () => (await listed('Chapters'))[0] === 'Chapter 2', 'the move');
    expect(await listed('Chapters')).toEqual(['Chapter 2', 'Chapter 1', 'Chapter 3']);

    // Renaming from the item menu: the whole name is selected, so typing replaces it.
    await sidebarItemMenu(app, 'Chapter 3', 'Rename');
    const input = await app.$('input[placeholder="Name"]');
    await input.waitForDisplayed();
    expect(await app.execute(() => { const i = document.activeElement as HTMLInputElement; return [i.selectionStart, i.selectionEnd, i.value]; })).toEqual([0, 9, 'Chapter 3']);
    await keepScreenshot(app, 'rename-prompt');
    await typeText(app, '   ');
    expect(await app.$('button=Confirm').isEnabled()).toBe(false);
    await app.keys(['Enter']);
    expect(await input.isExisting()).toBe(true);
    await typeText(app, 'Epilogue <b>"one"</b>');
    await app.keys(['Enter']);
    await until(async () => (await listed('Chapters')).includes('Epilogue <b>"one"</b>'), 'the renamed chapter');
    expect(queryFile(path, "SELECT name FROM chapters WHERE slug = 'chapter-3'")).toEqual([{ name: 'Epilogue <b>"one"</b>' }]);

    // Escape cancels the prompt.
    await sidebarItemMenu(app, 'Book 1', 'Rename');
    await (await app.$('input[placeholder="Name"]')).waitForDisplayed();
    await typeText(app, 'Lost');
    await app.keys(['Escape']);
    await until(async () => !(await app.$('input[placeholder="Name"]').isExisting()), 'the prompt to close');
    expect(await listed('Books')).toEqual(['Book 1', 'Book 2']);

    // Deleting the selected middle chapter selects the one that took its place.
    await clickSidebarEntry(app, 'Chapter 1');
    await sidebarItemMenu(app, 'Chapter 1', 'Delete');
    await until(() => isOpenDialogShowing('This will permanently delete "Chapter 1". This action cannot be undone.'), 'the confirmation');
    expect(await isOpenDialogShowing('Delete chapter?')).toBe(true);
    await keepScreenshot(app, 'delete-confirmation');
    await clickButton(app, 'Delete');
    await until(async () => (await listed('Chapters')).length === 2, 'the chapter to go');
    expect(await activeItems()).toEqual(['Series 1', 'Book 1', 'Epilogue <b>"one"</b>']);

    // A series' warning names its books and chapters; deleting an unselected one keeps the selection.
    await clickSidebarEntry(app, '+ Add Series');
    await clickSidebarEntry(app, 'Series 1');
    await sidebarItemMenu(app, 'Series 2', 'Delete');
    await until(
      () => isOpenDialogShowing('This will permanently delete "Series 2" and all its books and chapters. This action cannot be undone.'),
      'the series confirmation'
    );
    await clickButton(app, 'Delete');
    await until(async () => (await listed('Series')).length === 1, 'the series to go');
    expect(await activeItems()).toEqual(['Series 1', 'Book 1', 'Chapter 2']);
  });

  it('saves with the menu, Ctrl+S and Caps Lock on, each time with a snapshot and the "Saved" toast', async () => {
    const path = await freshWorkspace();
    const snapshots = () => Number(queryFile(path, 'SELECT count(*) AS n FROM chapter_history')[0].n);
    await clickIntoText(app);
    await typeText(app, 'saved text');
    await workspaceMenu(app, 'Save');
    await until(async () => (await toasts()).includes('Saved'), 'the toast');
    // Each save has new text to keep: a save of unchanged text adds no snapshot.
    await clickIntoText(app);
    await typeText(app, '1');
    await app.keys(['Control', 's']);
    await until(() => snapshots() === 2, 'two snapshots');
    await typeText(app, '2');
    await app.keys(['Control', 'S']);
    await until(() => snapshots() === 3, 'three snapshots');
    expect(storedBlocks(path)).toEqual(['saved text12']);
  });

  it('continues in the copy after Save As, leaving the original as it was', async () => {
    const original = await freshWorkspace('original');
    await clickIntoText(app);
    await typeText(app, 'before');
    const copy = join(folder, 'copy.quor');
    await answerNextDialog(app, copy);
    await app.keys(['Control', 'Shift', 's']);
    await until(() => {
      try {
        return storedBlocks(copy)[0] === 'before';
      } catch {
        return false;
      }
    }, 'the copy');
    await typeText(app, ' after');
    await until(() => storedBlocks(copy)[0] === 'before after', 'the edit in the copy');
    expect(storedBlocks(original)).toEqual(['before']);
  });

  it('shows the text of a second workspace whose first chapter has the same slugs', async () => {
    const first = await freshWorkspace('first');
    await clickIntoText(app);
    await typeText(app, 'first file');
    const second = await freshWorkspace('second');
    await clickIntoText(app);
    await typeText(app, 'second file');
    await until(() => storedBlocks(second)[0] === 'second file', 'the second file');
    await answerNextDialog(app, first);
    await workspaceMenu(app, 'Open Workspace');
    await waitForEditorText(app, 'first file');
    await pause(800);
    expect(storedBlocks(first)).toEqual(['first file']);
    expect(storedBlocks(second)).toEqual(['second file']);
  });

  it('refuses files that hold no workspace or are damaged, naming them, changing no byte, and keeps the open workspace', async () => {
    const damagedSource = await freshWorkspace('damaged');
    await clickIntoText(app);
    await typeText(app, 'soon cut off');
    await until(() => storedBlocks(damagedSource)[0] === 'soon cut off', 'the text of the file to damage');
    const path = await freshWorkspace('usable');
    const files: [name: string, make: (file: string) => void, reason: string][] = [
      ['notes.quor', (file) => writeFileSync(file, 'not a workspace\n'.repeat(100)), 'it is damaged or not a workspace (file is not a database)'],
      ['empty.quor', (file) => writeFileSync(file, ''), 'it holds no workspace'],
      ['other-program.quor', (file) => execFileSync('sqlite3', [file, "CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('kept');"]), 'it holds no workspace'],
      [
        'truncated.quor',
        (file) => {
          copyFileSync(damagedSource, file);
          // The first pages stay; the tables of the outline lie beyond them.
          truncateSync(file, 3 * 4096);
        },
        'it is damaged or not a workspace (database disk image is malformed)'
      ]
    ];
    for (const [name, make, reason] of files) {
      const file = join(folder, name);
      make(file);
      const before = sha256(file);
      await answerNextDialog(app, file);
      await workspaceMenu(app, 'Open Workspace');
      const message = `\u201c${name}\u201d could not be opened: ${reason}. \u201c${basename(path)}\u201d is still open.`;
      await until(async () => (await toasts()).some((t) => t.includes(message)), `the message for ${name}`);
      if (name === 'empty.quor') await keepScreenshot(app, 'open-refused-toast');
      expect(sha256(file), name).toBe(before);
      expect(await workspaceName(app)).toBe(basename(path, '.quor'));
    }
    await clickIntoText(app);
    await typeText(app, 'still here');
    await until(() => storedBlocks(path)[0] === 'still here', 'the edit in the open workspace');
  });

  it('exports a right-clicked book that is not selected as EPUB, the selected one as DOCX, and the workspace as ZIP', async () => {
    await freshWorkspace();
    await clickIntoText(app);
    await typeText(app, 'In the first book.');
    await clickSidebarEntry(app, '+ Add Book');
    await sidebarItemMenu(app, 'Book 2', 'Rename');
    await (await app.$('input[placeholder="Name"]')).waitForDisplayed();
    await typeText(app, 'Second Book');
    await app.keys(['Enter']);
    await clickSidebarEntry(app, 'Book 1');
    await waitForEditorText(app, 'In the first book.');
    await clickSidebarEntry(app, 'Second Book');

    const epub = join(folder, 'book-1.epub');
    await answerNextDialog(app, epub);
    await sidebarItemMenu(app, 'Book 1', 'Export as EPUB');
    await until(() => { try { return readFileSync(epub).length > 0; } catch { return false; } }, 'the EPUB');
    const zip = await JSZip.loadAsync(readFileSync(epub));
    const opf = (await zip.file('OEBPS/content.opf')?.async('string')) ?? '';
    expect(opf).toContain('<dc:title>Book 1</dc:title>');
    expect(opf).toContain('<dc:creator>Unknown</dc:creator>');
    if (have('epubcheck')) {
      const checked = run(tools.epubcheck![0], [...tools.epubcheck!.slice(1), epub]);
      expect(checked.status, checked.stdout + checked.stderr).toBe(0);
    }
    const shown = (await invokeFromPage(app, AUTOMATION_SHOWN_DIALOGS)).ok ?? [];
    expect(shown.at(-1)?.defaultName).toBe('book-1.epub');

    const docx = join(folder, 'second.docx');
    await answerNextDialog(app, docx);
    await workspaceMenu(app, 'Export Book as DOCX');
    await until(() => { try { return readFileSync(docx).length > 0; } catch { return false; } }, 'the DOCX');
    expect((await JSZip.loadAsync(readFileSync(docx))).file('word/document.xml')).not.toBeNull();

    const archive = join(folder, 'all.zip');
    await answerNextDialog(app, archive);
    await workspaceMenu(app, 'Export Workspace as Zip');
    await until(() => { try { return readFileSync(archive).length > 0; } catch { return false; } }, 'the ZIP');
    const files = Object.keys((await JSZip.loadAsync(readFileSync(archive))).files);
    expect(files).toContain('manifest.json');
  });

  it('imports an EPUB into a new workspace and says so', async () => {
    await freshWorkspace();
    await clickIntoText(app);
    await typeText(app, 'Imported words.');
    const epub = join(folder, 'to-import.epub');
    await answerNextDialog(app, epub);
    await workspaceMenu(app, 'Export Book as EPUB');
    await until(() => { try { return readFileSync(epub).length > 0; } catch { return false; } }, 'the EPUB');
    const target = join(folder, 'imported.quor');
    await answerNextDialog(app, epub);
    await answerNextDialog(app, target);
    await workspaceMenu(app, 'Import EPUB');
    await until(async () => (await toasts()).includes('EPUB imported'), 'the toast');
    // The new file's own first series comes first; the book sits in a series named after its
    // author, and the window shows its first chapter, ready for typing.
    expect(await listed('Series')).toEqual(['Series 1', 'Unknown']);
    await until(async () => (await editorText(app)).endsWith('Imported words.'), 'the imported chapter');
    expect(await activeItems()).toEqual(['Unknown', 'Book 1', 'Chapter 1']);
    expect(await textOf(app, '[data-testid="breadcrumb"]')).toBe('Unknown \u203a Book 1 \u203a Chapter 1');
    await until(() => app.execute(() => document.activeElement?.getAttribute('role') === 'textbox'), 'the caret in the text');
    await typeText(app, 'New ');
    await until(() => storedBlocks(target, 'unknown', 'book-1', 'chapter-1').join('|').includes('New '), 'the typing in the imported chapter');
  });

  it('opens and closes the action bar with Ctrl+K, filters it, and runs an item after closing it', async () => {
    const path = await freshWorkspace();
    await app.keys(['Control', 'k']);
    const input = await app.$('[data-slot="command-input"]');
    await input.waitForDisplayed();
    await keepScreenshot(app, 'action-bar');
    const groups = await app.execute(() => [...document.querySelectorAll('[data-command-group-heading]')].map((h) => h.textContent?.trim()));
    expect(groups).toEqual(['Format', 'Insert', 'Align', 'Find', 'App']);
    expect(await app.execute(() => document.querySelectorAll('[data-slot="command-item"]').length)).toBe(20);
    await typeText(app, 'zzz');
    await until(async () => (await app.$('[data-slot="command-empty"]').getText()) === 'No results found.', 'the empty message');
    await app.keys(['Control', 'k']);
    await until(async () => !(await input.isExisting()), 'the bar to close');
    await app.keys(['Control', 'K']);
    await (await app.$('[data-slot="command-input"]')).waitForDisplayed();
    await typeText(app, 'Typewriter');
    await app.keys(['Enter']);
    await until(async () => !(await app.$('[data-slot="command-input"]').isExisting()), 'the bar to close');
    expect(await app.$('[contenteditable="true"]').getAttribute('class')).toContain('typewriter-overscroll');
    await until(() => {
      const rows = queryFile(path, "SELECT value FROM metadata WHERE key = 'settings'");
      return rows.length === 1 && JSON.parse(rows[0].value as string).typewriterMode === true;
    }, 'the settings save');
    // Off again for the tests that follow.
    await app.keys(['Control', 'k']);
    await typeText(app, 'Typewriter');
    await app.keys(['Enter']);
  });

  it('drives and reflects bold in the status bar, opens the action bar with a double click and counts words', async () => {
    await freshWorkspace();
    await clickIntoText(app);
    await typeText(app, 'one ');
    await app.keys(['Control', 'b']);
    await typeText(app, 'bold');
    await app.keys(['Control', 'b']);
    expect(await app.$('[data-testid="word-count"]').getText()).toBe('2 words');
    await app.keys(['Shift', 'ArrowLeft']);
    await app.keys(['Shift', 'ArrowLeft']);
    const bold = await app.$('[data-value="bold"]');
    await until(async () => (await bold.getAttribute('data-state')) === 'on', 'the Bold toggle to show bold');
    await settled(app);
    await bold.click();
    await until(async () => (await bold.getAttribute('data-state')) === 'off', 'bold to go');
    expect(await app.execute(() => document.querySelectorAll('[contenteditable] strong').length)).toBe(1);
    await (await app.$('button[aria-label="Insert"]')).doubleClick();
    await (await app.$('[data-slot="command-input"]')).waitForDisplayed();
    await app.keys(['Escape']);
    await keepScreenshot(app, 'full-window');
  });

  it('shows each menu with its entries, and the sidebar trigger in the status bar once the sidebar is folded away', async () => {
    await freshWorkspace();
    const entries = () =>
      app.execute(() => [...document.querySelectorAll('[role="menuitem"]')].map((item) => item.textContent?.trim() ?? ''));
    await (await app.$('[data-testid="workspace-name"]')).click();
    await until(async () => (await entries()).length === 12, 'the workspace menu');
    expect(await entries()).toEqual([
      'Save',
      'Save As',
      'Rename Workspace',
      'New Workspace',
      'Open Workspace',
      'Open Recent',
      'Export Book as EPUB',
      'Export Book as DOCX',
      'Export Workspace as Zip',
      'Import EPUB',
      'Back Up Now',
      'Restore from Backup…'
    ]);
    await keepScreenshot(app, 'workspace-menu');
    await app.keys(['Escape']);
    for (const [item, shown] of [
      ['Series 1', ['Rename', 'Metadata...', 'Move Up', 'Move Down', 'Delete']],
      ['Book 1', ['Rename', 'Metadata...', 'Move Up', 'Move Down', 'Export as EPUB', 'Export as DOCX', 'Delete']]
    ] as const) {
      await openContextMenu(app, await sidebarEntry(app, item));
      await until(async () => (await entries()).length === shown.length, `the menu of ${item}`);
      expect(await entries()).toEqual(shown);
      await keepScreenshot(app, `${item.split(' ')[0].toLowerCase()}-menu`);
      await app.keys(['Escape']);
    }
    await (await app.$('button[aria-label="Insert"]')).click();
    await until(async () => (await entries()).length === 3, 'the insert menu');
    expect(await entries()).toEqual(['Heading⌘⇧H', 'Scene Break⌘⇧↩', 'Command Menu⌘K']);
    await keepScreenshot(app, 'insert-menu');
    await app.keys(['Escape']);
    await openContextMenu(app, await app.$('[contenteditable="true"]').getElement());
    await clickMenuItem(app, 'Insert');
    await until(async () => (await entries()).length === 6, 'the editor menu with its Insert submenu');
    // The open submenu's entries stand right after its trigger.
    expect(await entries()).toEqual(['Bold⌘B', 'Italic⌘I', 'Insert', 'Scene Break⌘⇧↩', 'Heading⌘⇧H', 'Align']);
    await keepScreenshot(app, 'editor-menu');
    await app.keys(['Escape']);
    await app.keys(['Escape']);
    expect(await app.$('[data-testid="status-bar"] [data-sidebar="trigger"]').isExisting()).toBe(false);
    await clickIntoText(app);
    await app.keys(['Control', '\\']);
    await until(() => app.$('[data-testid="status-bar"] [data-sidebar="trigger"]').isExisting(), 'the trigger in the status bar');
    await keepScreenshot(app, 'sidebar-folded');
    await (await app.$('[data-testid="status-bar"] [data-sidebar="trigger"]')).click();
    await until(async () => !(await app.$('[data-testid="status-bar"] [data-sidebar="trigger"]').isExisting()), 'the sidebar back');
  });

  it('switches the writing column and status bar to their narrow forms below 720 px', async () => {
    await freshWorkspace();
    const widthIs = (width: number) =>
      app.execute((w: number) => {
        Object.defineProperty(window, 'innerWidth', { configurable: true, value: w });
        window.dispatchEvent(new Event('resize'));
      }, width);
    await widthIs(719);
    await until(async () => !(await app.$('[data-testid="chapter-heading"]').isExisting()), 'the narrow layout');
    expect(await textOf(app, '[data-testid="breadcrumb"]')).toBe('Chapter 1');
    expect(await app.$('[data-value="bold"]').isExisting()).toBe(false);
    await keepScreenshot(app, 'narrow');
    await widthIs(720);
    await until(() => app.$('[data-testid="chapter-heading"]').isExisting(), 'the wide layout');
    await app.execute(() => {
      delete (window as unknown as { innerWidth?: number }).innerWidth;
      window.dispatchEvent(new Event('resize'));
    });
  });
});
