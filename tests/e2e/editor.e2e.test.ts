import { execFileSync } from 'node:child_process';
import { rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { content, heading, paragraph, tab, text } from '../ui/export/support/fixtures';
import { AUTOMATION_CONTEXT_MENU } from '../../ui/host/commands';
import { type App, invokeFromPage, keepScreenshot, launchApp, screenshot } from './support/app';
import { decodePng } from './support/png';
import {
  answerNextDialog,
  appPid,
  clickIntoText,
  clickMenuItem,
  clickSidebarEntry,
  closeLikeWindowManager,
  editorRoot,
  editorText,
  isRunning,
  newWorkspace,
  newWorkspaceFromMenu,
  newWorkspaceFromWelcome,
  openContextMenu,
  openSettings,
  clickSetting,
  showSettingsPage,
  queryFile,
  scratchFolder,
  clickThroughX,
  keepScreenPicture,
  pressThroughX,
  showNextDialogOnScreen,
  storedBlocks,
  storedContent,
  textOf,
  typeText,
  until,
  waitForEditorText,
  windowTitles,
  workspaceMenu
} from './support/workspace';

const folder = scratchFolder('editor');

/** Runs SQL on the workspace file beside the application, as another program could. */
function writeFile(path: string, sql: string): void {
  execFileSync('sqlite3', ['-cmd', '.timeout 5000', path, sql]);
}

/** Records every write of a chapter's text in the file itself, so a test can count saves. */
function countSaves(path: string): () => number {
  writeFile(
    path,
    `CREATE TABLE test_saves (id INTEGER PRIMARY KEY, content TEXT);
     CREATE TRIGGER test_count_saves AFTER UPDATE OF content ON chapters
     BEGIN INSERT INTO test_saves (content) VALUES (NEW.content); END;`
  );
  return () => Number(queryFile(path, 'SELECT count(*) AS n FROM test_saves')[0].n);
}

const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/** The labels of the web view's last context menu. */
async function contextMenu(app: App): Promise<string[]> {
  const answer = await invokeFromPage(app, AUTOMATION_CONTEXT_MENU);
  if (answer.err) throw new Error(answer.err);
  return answer.ok?.labels ?? [];
}

// The stored form of a chapter, keys in the order the editor writes them.
const chapter = (...blocks: unknown[]) => JSON.stringify(content(...blocks));

let app: App;
let count = 0;
/** A fresh workspace file for each test, created from the workspace menu. */
async function freshWorkspace(): Promise<string> {
  count += 1;
  const path = join(folder, `chapter-${count}.quor`);
  // Whatever a failed test left open goes first.
  await press('Escape');
  await press('Escape');
  await newWorkspaceFromMenu(app, path);
  return path;
}

async function press(...keys: string[]): Promise<void> {
  await app.keys(keys);
}

/** Runs an entry of the action bar, found by typing its label. */
async function actionBar(label: string): Promise<void> {
  await press('Control', 'k');
  const input = await app.$('[data-slot="command-input"]');
  await input.waitForDisplayed({ timeout: 5_000 });
  await typeText(app, label);
  await press('Enter');
  await until(async () => !(await input.isExisting()), 'the action bar to close');
}

describe('the chapter editor', () => {
  beforeAll(async () => {
    app = await launchApp();
    await newWorkspaceFromWelcome(app, join(folder, 'first.quor'));
  });

  afterAll(async () => {
    await app?.deleteSession();
  });

  // What the window showed when a test failed.
  afterEach(async (context) => {
    if (context.task.result?.state === 'fail') await keepScreenshot(app, `failed-${context.task.name.slice(0, 40)}`);
  });

  it('saves three quick keystrokes once, after the pause, carrying all three', async () => {
    const path = await freshWorkspace();
    const saves = countSaves(path);
    await clickIntoText(app);
    await typeText(app, 'abc');
    await pause(1500);
    expect(saves()).toBe(1);
    expect(storedBlocks(path)).toEqual(['abc']);
  });

  it('with autosave off writes only when the user moves on or saves, and a never-saved chapter then stores an empty paragraph', async () => {
    const path = await freshWorkspace();
    writeFile(path, `INSERT OR REPLACE INTO metadata (key, value) VALUES ('settings', '{"autoSaveInterval":0}')`);
    await answerNextDialog(app, path);
    await workspaceMenu(app, 'Open Workspace');
    await pause(500);
    const saves = countSaves(path);
    await clickIntoText(app);
    await typeText(app, 'quiet');
    await pause(1200);
    expect(saves()).toBe(0);
    await clickSidebarEntry(app, '+ Add Chapter');
    await waitForEditorText(app, '');
    expect(storedBlocks(path)).toEqual(['quiet']);
    // Chapter 2 was never edited: leaving it stores its one empty paragraph instead of null.
    await clickSidebarEntry(app, 'Chapter 1');
    await waitForEditorText(app, 'quiet');
    expect(storedContent(path, 'series-1', 'book-1', 'chapter-2')).toBe(chapter(paragraph([])));
    await clickIntoText(app);
    await typeText(app, '!');
    await press('Control', 's');
    await until(() => storedBlocks(path)[0] === 'quiet!', 'the explicit save');
    expect(queryFile(path, 'SELECT count(*) AS n FROM chapter_history')[0].n).toBe(1);
    // Back to the default for the tests that follow: a workspace without settings keeps the
    // ones in force.
    writeFile(path, `UPDATE metadata SET value = '{"autoSaveInterval":500}' WHERE key = 'settings'`);
    await answerNextDialog(app, path);
    await workspaceMenu(app, 'Open Workspace');
    await waitForEditorText(app, 'quiet!');
  });

  it('ends on the first chapter when the user goes there and back before the second has loaded', async () => {
    const path = await freshWorkspace();
    await clickIntoText(app);
    await typeText(app, 'alpha');
    await clickSidebarEntry(app, '+ Add Chapter');
    await waitForEditorText(app, '');
    await clickSidebarEntry(app, 'Chapter 1');
    await waitForEditorText(app, 'alpha');
    // A long second chapter keeps its load busy while the user is already back.
    const big = chapter(...Array.from({ length: 20_000 }, (_, i) => paragraph([text(`line ${i} of the long chapter`)])));
    const bigFile = join(folder, 'big.json');
    writeFileSync(bigFile, big);
    writeFile(path, `UPDATE chapters SET content = CAST(readfile('${bigFile}') AS TEXT) WHERE slug = 'chapter-2'`);
    await app.execute(() => {
      const buttons = [...document.querySelectorAll<HTMLElement>('[data-slot="sidebar-menu-button"]')];
      const named = (name: string) => buttons.find((button) => button.textContent?.trim() === name);
      named('Chapter 2')?.click();
      setTimeout(() => named('Chapter 1')?.click(), 0);
    });
    await pause(2000);
    expect(await editorText(app)).toBe('alpha');
    expect(await app.$('[data-testid="chapter-heading"]').getText()).toBe('Chapter 1');
    await clickIntoText(app);
    await typeText(app, '!');
    await until(() => storedBlocks(path)[0] === 'alpha!', 'the edit to reach the first chapter');
    expect(storedContent(path, 'series-1', 'book-1', 'chapter-2')).toBe(big);
  });

  it('runs each editing command and key and stores exactly the blocks and runs they make', async () => {
    const path = await freshWorkspace();
    await clickIntoText(app);
    await typeText(app, 'Hello');
    await press('Control', 'Shift', 'Enter');
    await typeText(app, 'after');
    await press('Control', 'Shift', 'H');
    await typeText(app, 'Title');
    await press('ArrowDown');
    await press('Tab');
    await typeText(app, 'tabbed ');
    await press('Shift', 'Tab');
    await press('Control', 'b');
    await typeText(app, 'bold');
    await press('Control', 'b');
    await press('Control', 'i');
    await typeText(app, 'it');
    await press('Control', 'i');
    await press('Enter');
    await typeText(app, 'right');
    await actionBar('Align Right');
    await press('Enter');
    await typeText(app, 'centred');
    await actionBar('Align Center');
    await press('Enter');
    await typeText(app, 'justified');
    await openContextMenu(app, await app.$('[contenteditable="true"] > :last-child').getElement());
    await clickMenuItem(app, 'Align');
    await clickMenuItem(app, 'Justify');
    // Caps Lock on: the letter arrives in lower case and still makes a heading.
    await clickIntoText(app);
    await press('Control', 'Shift', 'h');
    await typeText(app, 'more');
    await press('Control', 's');
    const expected = chapter(
      paragraph([text('Hello')]),
      paragraph([text('* * *')], 'center'),
      paragraph([text('after')]),
      heading([text('Title')], 'h2'),
      paragraph([tab(), text('tabbed '), tab(), text('bold', 1), text('it', 2)]),
      paragraph([text('right')], 'right'),
      paragraph([text('centred')], 'center'),
      paragraph([text('justified')], 'justify'),
      heading([text('more')], 'h2'),
      paragraph([])
    );
    await until(() => storedContent(path, 'series-1', 'book-1', 'chapter-1') === expected, 'the stored chapter', 5_000).catch(
      () => expect(storedContent(path, 'series-1', 'book-1', 'chapter-1')).toBe(expected)
    );
    expect(await app.$('[data-testid="word-count"]').getText()).toBe('9 words');
    await keepScreenshot(app, 'editor-formats');
  });

  it('undoes and redoes typing, merging quick keystrokes into one step', async () => {
    const path = await freshWorkspace();
    await clickIntoText(app);
    // Each word goes out as one sequence of distinct keys, so its letters arrive within the
    // merge window even on a busy machine.
    await press('o', 'n', 'e');
    await pause(600);
    await press(' ', 't', 'w', 'o');
    await waitForEditorText(app, 'one two');
    await press('Control', 'z');
    await waitForEditorText(app, 'one');
    await press('Control', 'y');
    await waitForEditorText(app, 'one two');
    await press('Control', 'z');
    await waitForEditorText(app, 'one');
    await press('Control', 'Shift', 'z');
    await waitForEditorText(app, 'one two');
    await until(() => storedBlocks(path)[0] === 'one two', 'the redone text to be saved');
  });

  /** How far right of the paper's centre the scene break's text is drawn, in CSS pixels. */
  const sceneBreakOffCentre = () =>
    app.execute(() => {
      const paper = document.querySelector('[data-testid="paper"]')!.getBoundingClientRect();
      const block = Array.from(document.querySelectorAll('[contenteditable="true"] > p')).find((p) => p.textContent === '* * *');
      if (!block) return Number.NaN;
      const range = document.createRange();
      range.selectNodeContents(block);
      const glyphs = range.getBoundingClientRect();
      return (glyphs.left + glyphs.right) / 2 - (paper.left + paper.right) / 2;
    });

  /** The first-line indent of the chapter's block at `place` (1-based). */
  const blockIndent = (place: number) =>
    app.execute((n) => getComputedStyle(document.querySelector(`[contenteditable="true"] > :nth-child(${n})`)!).textIndent, place);

  it('draws a scene break in the middle of the paper, without the first-line indent, after an insert, undo, redo and a reload', async () => {
    await freshWorkspace();
    await clickIntoText(app);
    await typeText(app, 'Before');
    await press('Control', 'Shift', 'Enter');
    await typeText(app, 'After');
    await waitForEditorText(app, 'Before\n* * *\nAfter');
    expect(Math.abs(await sceneBreakOffCentre())).toBeLessThanOrEqual(1);
    await keepScreenshot(app, 'scene-break-centred');
    // The indent is still there for the paragraphs around it.
    expect(await blockIndent(1)).toBe('36px');

    await press('Control', 'z');
    await press('Control', 'z');
    await waitForEditorText(app, 'Before');
    await press('Control', 'y');
    await press('Control', 'y');
    await waitForEditorText(app, 'Before\n* * *\nAfter');
    expect(Math.abs(await sceneBreakOffCentre())).toBeLessThanOrEqual(1);

    await clickSidebarEntry(app, '+ Add Chapter');
    await waitForEditorText(app, '');
    await clickSidebarEntry(app, 'Chapter 1');
    await waitForEditorText(app, 'Before\n* * *\nAfter');
    expect(Math.abs(await sceneBreakOffCentre())).toBeLessThanOrEqual(1);

    // Typed into, it is an ordinary centred paragraph again and takes the indent like the others.
    await clickIntoText(app);
    await press('ArrowUp');
    await press('End');
    await typeText(app, 'x');
    await waitForEditorText(app, 'Before\n* * *x\nAfter');
    expect(await blockIndent(2)).toBe('36px');
  });

  it('never brings another chapter back with undo after a switch', async () => {
    const path = await freshWorkspace();
    await clickIntoText(app);
    await typeText(app, 'first text');
    await clickSidebarEntry(app, '+ Add Chapter');
    await waitForEditorText(app, '');
    await clickIntoText(app);
    await press('Control', 'z');
    await pause(300);
    expect(await editorText(app)).toBe('');
    await typeText(app, 'x');
    await clickSidebarEntry(app, 'Chapter 1');
    await waitForEditorText(app, 'first text');
    await clickIntoText(app);
    await press('Control', 'z');
    await pause(800);
    expect(await editorText(app)).toBe('first text');
    expect(storedBlocks(path)).toEqual(['first text']);
    expect(storedBlocks(path, 'series-1', 'book-1', 'chapter-2')).toEqual(['x']);
  });

  const longParagraph = chapter(paragraph([text('word '.repeat(1_000_000))]));
  // Written as text: a tree this deep is more than the test's own JSON writer can recurse through.
  const [open, close] = JSON.stringify(paragraph([{ hole: true }])).split('{"hole":true}');
  const nested = chapter({ hole: true }).replace(
    '{"hole":true}',
    `${open.repeat(10_000)}${JSON.stringify(paragraph([text('deep')]))}${close.repeat(10_000)}`
  );
  it.each([
    ['text that is not JSON', '{not json', ''],
    ['JSON without a root', '{"nope":1}', ''],
    ['a node type the editor does not know', chapter({ type: 'quote', version: 1, children: [] }), ''],
    ['a 5 MB paragraph', longParagraph, '1000000 words'],
    ['10,000 levels of nesting', nested, '0 words']
  ])('shows %s as far as it can and keeps it stored until the user edits the chapter', async (_, stored, words) => {
    const path = await freshWorkspace();
    await clickSidebarEntry(app, '+ Add Chapter');
    await waitForEditorText(app, '');
    await clickSidebarEntry(app, 'Chapter 1');
    const file = join(folder, 'stored.txt');
    writeFileSync(file, stored);
    writeFile(path, `UPDATE chapters SET content = CAST(readfile('${file}') AS TEXT) WHERE slug = 'chapter-2'`);
    await clickSidebarEntry(app, 'Chapter 2');
    if (words) await until(async () => (await textOf(app, '[data-testid="word-count"]')) === words, 'the chapter shown', 20_000);
    else await waitForEditorText(app, '');
    await clickSidebarEntry(app, 'Chapter 1');
    await pause(300);
    await press('Control', 's');
    await pause(300);
    expect(storedContent(path, 'series-1', 'book-1', 'chapter-2')).toBe(stored);
    await clickSidebarEntry(app, 'Chapter 2');
    await pause(words ? 3000 : 300);
    await clickIntoText(app);
    // One key: every key redraws a 5 MB paragraph.
    await typeText(app, 'q');
    await until(() => storedContent(path, 'series-1', 'book-1', 'chapter-2').includes('q'), 'the edit to be saved', 20_000);
  });
});

afterAll(() => rmSync(folder, { recursive: true, force: true }));

/** The box of the first occurrence of `word` in the editor's text, in the window's pixels. */
async function wordBox(app: App, word: string): Promise<{ left: number; right: number; bottom: number }> {
  const box = await app.execute((wanted: string) => {
    const root = document.querySelector('[contenteditable="true"]');
    const texts = root ? document.createTreeWalker(root, NodeFilter.SHOW_TEXT) : null;
    for (let node = texts?.nextNode(); node; node = texts?.nextNode()) {
      const at = node.textContent?.indexOf(wanted) ?? -1;
      if (at < 0) continue;
      const range = document.createRange();
      range.setStart(node, at);
      range.setEnd(node, at + wanted.length);
      const { left, right, bottom } = range.getBoundingClientRect();
      return { left, right, bottom };
    }
    return null;
  }, word);
  if (!box) throw new Error(`no ${JSON.stringify(word)} in the editor`);
  return box;
}

/**
 * The reddish pixels in a band along the bottom of `word`, where the web view draws its spelling
 * underline. The mark is painted, not in the page: only a screenshot shows it.
 */
async function spellingMarkPixels(app: App, word: string): Promise<number> {
  const box = await wordBox(app, word);
  const picture = decodePng(await screenshot(app));
  let reddish = 0;
  for (let y = Math.floor(box.bottom) - 4; y <= Math.ceil(box.bottom) + 4; y += 1) {
    for (let x = Math.floor(box.left); x <= Math.ceil(box.right); x += 1) {
      const [r, g, b] = picture.at(x, y);
      if (r > 150 && r - g > 60 && r - b > 60) reddish += 1;
    }
  }
  return reddish;
}

describe('spell check', () => {
  let session: App | undefined;
  beforeAll(async () => {
    session = app = await launchApp();
  });
  afterAll(async () => {
    await session?.deleteSession();
  });

  /** Turns the setting on or off in the settings dialog; a workspace without settings keeps the last ones. */
  async function setSpellCheck(on: boolean): Promise<void> {
    const root = await editorRoot(app);
    if ((await root.getProperty('spellcheck')) !== on) {
      await openSettings(app);
      await showSettingsPage(app, 'General');
      await clickSetting(app, 'Spell Check', on ? 'Off' : 'On');
      await press('Escape');
    }
    await until(async () => (await root.getProperty('spellcheck')) === on, `spell check ${on ? 'on' : 'off'}`);
  }

  it('switches on and off while a chapter is shown, keeping its text, selection and undo history', async () => {
    await newWorkspaceFromWelcome(app, join(folder, 'spelling.quor'));
    await clickIntoText(app);
    await typeText(app, 'kept');
    await pause(500);
    await typeText(app, ' words');
    for (let i = 0; i < 5; i += 1) await press('Shift', 'ArrowLeft');
    const root = await app.$('[contenteditable="true"]');
    expect(await root.getProperty('spellcheck')).toBe(false);
    // The editor's own menu opens on a right click while spell check is off.
    await openContextMenu(app, await root.getElement());
    await (await app.$(`//*[@role="menuitem" and starts-with(normalize-space(.), "Bold")]`)).waitForDisplayed();
    await press('Escape');
    await openSettings(app);
    await showSettingsPage(app, 'General');
    await clickSetting(app, 'Spell Check', 'Off');
    await press('Escape');
    await until(async () => (await root.getProperty('spellcheck')) === true, 'spell check on');
    // Now the web view's own menu, with its suggestions, is the one a right click opens.
    await openContextMenu(app, await root.getElement());
    await pause(300);
    expect(await app.$('[role="menuitem"]').isExisting()).toBe(false);
    expect(await editorText(app)).toBe('kept words');
    // The selection made before is still the one typing replaces.
    await typeText(app, 'X');
    await waitForEditorText(app, 'kept X');
    await press('Control', 'z');
    await waitForEditorText(app, 'kept words');
    await press('Control', 'z');
    await waitForEditorText(app, 'kept');
  });

  it('marks misspelt words with their suggestions in the web view’s menu, and drops every mark when turned off', async () => {
    await newWorkspace(app, join(folder, 'marks.quor'));
    await setSpellCheck(true);
    await clickIntoText(app);
    await typeText(app, 'Thiss is wrongg text ');
    await until(async () => (await spellingMarkPixels(app, 'wrongg')) > 20, 'the mark under “wrongg”', 10_000);
    expect(await spellingMarkPixels(app, 'Thiss')).toBeGreaterThan(20);
    expect(await spellingMarkPixels(app, 'text')).toBe(0);
    await keepScreenshot(app, 'spell-check-on');

    // A right click as from a mouse opens the web view's own menu, drawn by GTK.
    const box = await wordBox(app, 'wrongg');
    clickThroughX(appPid(), (box.left + box.right) / 2, box.bottom - 5, 3);
    await until(async () => (await contextMenu(app)).includes('wrong'), 'the suggestion “wrong” in the menu');
    // In editable text the menu keeps the emoji chooser (its label carries a mnemonic mark).
    expect((await contextMenu(app)).map((label) => label.replace('_', ''))).toContain('Insert Emoji');
    await pause(300);
    keepScreenPicture('spell-check-menu');
    pressThroughX('Escape');

    await setSpellCheck(false);
    await until(
      async () => (await spellingMarkPixels(app, 'Thiss')) + (await spellingMarkPixels(app, 'wrongg')) === 0,
      'the marks to go',
      5_000
    );
    await keepScreenshot(app, 'spell-check-off');
    await clickIntoText(app);
    await typeText(app, 'Agan ');
    await pause(800);
    expect(await spellingMarkPixels(app, 'Agan')).toBe(0);
    expect(await editorText(app)).toBe('Thiss is wrongg text Agan ');
  });
});

describe('closing the window', () => {
  let session: App | undefined;
  afterEach(async () => {
    // The application has ended; the driver still needs its session ended.
    await session?.deleteSession().catch(() => undefined);
    session = undefined;
  });

  it('closes after a few seconds when the page does not answer', async () => {
    session = await launchApp();
    await newWorkspaceFromWelcome(session, join(folder, 'stuck.quor'));
    await session.execute(() => {
      // Kept reachable, so the host's call waits for it instead of being dropped with it.
      const scope = window as unknown as { __quorBeforeClose: () => Promise<void>; __never: unknown };
      scope.__quorBeforeClose = () => new Promise((resolve) => (scope.__never = resolve));
    });
    const pid = appPid();
    const asked = Date.now();
    closeLikeWindowManager(pid);
    await pause(1000);
    expect(isRunning(pid)).toBe(true);
    await until(() => !isRunning(pid), 'the application to end', 10_000);
    expect(Date.now() - asked).toBeLessThan(8_000);
  });

  it('closes when the page is stuck in its script and can neither write nor ask', async () => {
    session = await launchApp();
    await newWorkspaceFromWelcome(session, join(folder, 'hung.quor'));
    await session.execute(() => {
      setTimeout(() => {
        for (;;);
      }, 100);
    });
    await pause(500);
    const pid = appPid();
    const asked = Date.now();
    closeLikeWindowManager(pid);
    await until(() => !isRunning(pid), 'the application to end', 15_000);
    expect(Date.now() - asked).toBeLessThan(10_000);
  });

  it('closes on the first request while an export’s save dialog is open, with the text stored', async () => {
    const path = join(folder, 'dialog-open.quor');
    session = await launchApp();
    await newWorkspaceFromWelcome(session, path);
    await clickIntoText(session);
    await typeText(session, 'written before closing');
    await showNextDialogOnScreen(session);
    await workspaceMenu(session, 'Export Book as EPUB');
    const pid = appPid();
    await until(() => windowTitles(pid).includes('Save File'), 'the save dialog on screen');
    const asked = Date.now();
    // To the main window only, which the dialog's grab would keep from seeing it.
    closeLikeWindowManager(pid, 'Quor Tolvane');
    await until(() => !isRunning(pid), 'the application to end', 10_000);
    expect(Date.now() - asked).toBeLessThan(8_000);
    expect(storedBlocks(path)).toEqual(['written before closing']);
  });

  it('writes what was just typed before the window goes away', async () => {
    const path = join(folder, 'closing.quor');
    session = await launchApp();
    await newWorkspaceFromWelcome(session, path);
    await clickIntoText(session);
    await typeText(session, 'last words');
    const pid = appPid();
    closeLikeWindowManager(pid);
    await until(() => !isRunning(pid), 'the application to end', 10_000);
    expect(storedBlocks(path)).toEqual(['last words']);
  });
});
