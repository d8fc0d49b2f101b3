/**
 * The window worked by keyboard alone, with keys pressed through the X server as a keyboard
 * presses them: the driver's own keys skip GTK's key bindings, the context-menu keys among them.
 */
import { existsSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { AUTOMATION_CONTEXT_MENU } from '../../ui/host/commands';
import { type App, invokeFromPage, keepScreenshot, launchApp } from './support/app';
import { notSavedMark, typeUntilStored, unsavedQuestion } from './support/failing-writes';
import { removeFolder } from './support/folders';
import {
  answerNextDialog,
  appPid,
  clickIntoText,
  clickSidebarEntry,
  clickThroughX,
  closeLikeWindowManager,
  isRunning,
  keepScreenPicture,
  keysThroughX,
  newWorkspaceFromWelcome,
  numberedWorkspace,
  queryFile,
  scratchFolder,
  settled,
  sidebarItemMenu,
  storedBlocks,
  typeText,
  typeThroughX,
  until,
  workspaceName
} from './support/workspace';

const folder = scratchFolder('keyboard');
let app: App;
let pid = 0;

const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/** Where the keyboard focus is, as far as these tests tell places apart. */
interface Focus {
  /** The focused element's text (a button's label), blanks joined. */
  text: string;
  slot: string | null;
  inSidebar: boolean;
  inMenu: boolean;
  inPrompt: boolean;
  inSheet: boolean;
  inText: boolean;
  inStatusBar: boolean;
  /** Shown as pressed (`:active`), as a button under a held mouse button is. */
  pressed: boolean;
  /** Reached nothing: the focus fell to the page. */
  lost: boolean;
}

async function focused(): Promise<Focus> {
  return app.execute(() => {
    const element = document.activeElement as HTMLElement | null;
    return {
      text: (element?.innerText ?? '').replace(/\s+/gu, ' ').trim(),
      slot: element?.getAttribute('data-slot') ?? null,
      inSidebar: element?.closest('[data-slot="sidebar-container"]') != null,
      inMenu: element?.closest('[role="menu"]') != null,
      inPrompt: element?.closest('[role="dialog"][aria-modal="true"]:not([data-slot])') != null,
      inSheet: element?.closest('[data-slot="sheet-content"]') != null,
      inText: element?.getAttribute('role') === 'textbox',
      inStatusBar: element?.closest('[data-testid="status-bar"]') != null,
      pressed: element?.matches(':active') ?? false,
      lost: element === null || element === document.body
    };
  });
}

/** The entries of the open menu, none while no menu is open. */
async function openMenu(): Promise<string[]> {
  return app.execute(() =>
    [...document.querySelectorAll<HTMLElement>('[role="menu"][data-state="open"] [role="menuitem"]')].map((item) =>
      item.innerText.replace(/\s+/gu, ' ').trim()
    )
  );
}

/**
 * How many times the web view offered its own menu, and the labels of the last one as shown;
 * none when it showed none.
 */
async function webViewMenu(): Promise<{ offers: number; labels: string[] }> {
  const answer = await invokeFromPage(app, AUTOMATION_CONTEXT_MENU);
  if (answer.err || !answer.ok) throw new Error(answer.err ?? 'no answer');
  return answer.ok;
}

/** Presses `combo` until the focus is where `wanted` says, at most `limit` times. */
async function moveFocusUntil(combo: string, wanted: (focus: Focus) => boolean, what: string, limit = 30): Promise<Focus> {
  for (let step = 0; step < limit; step += 1) {
    keysThroughX(pid, combo);
    const focus = await focused();
    if (wanted(focus)) return focus;
  }
  throw new Error(`${combo} never reached ${what}; last: ${JSON.stringify(await focused())}`);
}

/**
 * Walks to the sidebar entry `label`: from the sidebar back to it or to the workspace button,
 * from the text out of it as a keyboard user does (Escape, which starts Tab over), then on.
 */
async function focusSidebarEntry(label: string): Promise<void> {
  const wanted = (focus: Focus) => focus.inSidebar && focus.text === label;
  keysThroughX(pid, 'Escape');
  if ((await focused()).inSidebar) {
    const reached = await moveFocusUntil('shift+Tab', (focus) => wanted(focus) || focus.slot === 'dropdown-menu-trigger', label);
    if (wanted(reached)) return;
  }
  await moveFocusUntil('Tab', wanted, label);
}

/** Waits until the open menu offers `entry`, then until it is settled. */
async function menuOffers(entry: string): Promise<void> {
  await until(async () => (await openMenu()).includes(entry), `a menu offering ${entry}`);
  await settled(app);
}

async function menuClosed(): Promise<void> {
  await until(async () => (await openMenu()).length === 0, 'the menu to close');
  await settled(app);
}

const freshWorkspace = (label: string): Promise<string> => numberedWorkspace(app, folder, label);

function chapterNames(path: string): string[] {
  return queryFile(path, 'SELECT name FROM chapters ORDER BY position').map((row) => row.name as string);
}

beforeAll(async () => {
  app = await launchApp();
  await newWorkspaceFromWelcome(app, join(folder, 'first.quor'));
  pid = appPid();
});

afterAll(async () => {
  await app?.deleteSession();
  await removeFolder(folder);
});

afterEach(async (context) => {
  if (context.task.result?.state === 'fail') await keepScreenshot(app, `failed-keys-${context.task.name.slice(0, 40)}`);
  // Whatever a failed test left open goes first.
  keysThroughX(pid, 'Escape', 'Escape');
});

describe('menus by keyboard', () => {
  it('opens the focused item’s own menu with Shift+F10 and the Menu key, also with the caret left in the text, and Escape gives the item the focus back', async () => {
    const path = await freshWorkspace('menu-keys');
    // The caret stays in the text while a click and Tab take the focus to the item.
    await clickIntoText(app);
    await typeText(app, 'Some words');
    await clickSidebarEntry(app, 'Series 1');
    await moveFocusUntil('Tab', (focus) => focus.inSidebar && focus.text === 'Chapter 1', 'Chapter 1');
    expect(await app.execute(() => window.getSelection()?.anchorNode?.parentElement?.closest('[contenteditable]') != null)).toBe(true);

    for (const key of ['shift+F10', 'Menu']) {
      keysThroughX(pid, key);
      await menuOffers('Rename');
      expect(await openMenu()).toEqual(['Rename', 'Move Up', 'Move Down', 'Restore Chapter...', 'Delete']);
      expect((await focused()).inMenu).toBe(true);
      await keepScreenshot(app, `keys-item-menu-${key}`);
      keysThroughX(pid, 'Escape');
      await menuClosed();
      const back = await focused();
      expect(back).toMatchObject({ text: 'Chapter 1', inSidebar: true, pressed: false });
      await keepScreenshot(app, `keys-item-menu-${key}-closed`);
    }

    // The workspace menu's button opens the workspace menu, and gets the focus back from it.
    await moveFocusUntil('shift+Tab', (focus) => focus.slot === 'dropdown-menu-trigger' && focus.inSidebar, 'the workspace button');
    keysThroughX(pid, 'Menu');
    await menuOffers('Save As');
    expect((await focused()).inMenu).toBe(true);
    await keepScreenshot(app, 'keys-workspace-menu');
    keysThroughX(pid, 'Escape');
    await menuClosed();
    expect(await focused()).toMatchObject({ slot: 'dropdown-menu-trigger', inSidebar: true, pressed: false });

    // An add entry has no menu: the key opens none, not even the text's, and adds nothing.
    await moveFocusUntil('Tab', (focus) => focus.text === '+ Add Chapter', '+ Add Chapter');
    keysThroughX(pid, 'shift+F10');
    await pause(500);
    expect(await openMenu()).toEqual([]);
    expect(await focused()).toMatchObject({ text: '+ Add Chapter' });
    expect(chapterNames(path)).toEqual(['Chapter 1']);
  });

  it('shows no menu of the web view and never reloads the page: a right click beside the paper, the Menu key on the workspace button, F5 and Ctrl+R', async () => {
    await freshWorkspace('no-reload');
    const sameDocument = (): Promise<boolean> =>
      app.execute(() => (window as unknown as { __sameDocument?: boolean }).__sameDocument === true);
    await app.execute(() => {
      (window as unknown as { __sameDocument: boolean }).__sameDocument = true;
    });

    // The gap above the writing column, where no menu of the application answers. "r" would
    // choose Reload in the web view's menu.
    const column = await app.execute(() => document.querySelector('[data-testid="writing-column"]')!.getBoundingClientRect().toJSON());
    const beside = { x: column.left + column.width / 2, y: column.top / 2 };
    // The web view is offered its menu, and shows none of it: a click that reached nothing would show none either.
    let offered = (await webViewMenu()).offers;
    clickThroughX(pid, beside.x, beside.y, 3);
    await pause(500);
    keepScreenPicture('keys-right-click-beside-paper');
    keysThroughX(pid, 'r');
    await pause(1000);
    expect(await sameDocument()).toBe(true);
    expect(await webViewMenu()).toEqual({ offers: offered + 1, labels: [] });
    // The web view keeps the right button pressed until the next press, as after any menu of its
    // own, and the driver's clicks wait for it: a left click as from the mouse ends it.
    clickThroughX(pid, beside.x, beside.y, 1);

    // With no selection in the text the web view would answer the key itself, on the button.
    await app.execute(() => {
      window.getSelection()?.removeAllRanges();
      document.querySelector<HTMLElement>('[data-slot="dropdown-menu-trigger"]')!.focus();
    });
    offered = (await webViewMenu()).offers;
    keysThroughX(pid, 'Menu');
    // The page's own menu answers the key: the web view is not even offered one.
    await menuOffers('Save As');
    keysThroughX(pid, 'r');
    await pause(1000);
    expect(await sameDocument()).toBe(true);
    expect(await webViewMenu()).toEqual({ offers: offered, labels: [] });
    keysThroughX(pid, 'Escape');
    await menuClosed();

    keysThroughX(pid, 'F5', 'ctrl+r', 'ctrl+shift+r');
    await pause(1000);
    expect(await sameDocument()).toBe(true);
    expect(await workspaceName(app)).toMatch(/^no-reload-/u);
  });
});

describe('prompts and dialogs by keyboard', () => {
  it('keeps Tab and Shift+Tab inside the rename prompt, and Escape still cancels it', async () => {
    const path = await freshWorkspace('rename-trap');
    await sidebarItemMenu(app, 'Chapter 1', 'Rename');
    await until(async () => (await focused()).inPrompt, 'the focus in the prompt');
    await keepScreenshot(app, 'keys-rename-prompt');
    const seen = new Set<string>();
    for (const combo of ['Tab', 'Tab', 'Tab', 'Tab', 'Tab', 'shift+Tab', 'shift+Tab', 'shift+Tab', 'shift+Tab']) {
      keysThroughX(pid, combo);
      const focus = await focused();
      expect(focus.inPrompt, `${combo} left the prompt for ${JSON.stringify(focus)}`).toBe(true);
      seen.add(focus.slot === 'button' ? focus.text : 'input');
    }
    // Every control of the prompt was reached.
    expect([...seen].sort()).toEqual(['Cancel', 'Confirm', 'input']);
    keysThroughX(pid, 'Escape');
    await until(async () => !(await app.$('input[placeholder="Name"]').isExisting()), 'the prompt to close');
    expect(chapterNames(path)).toEqual(['Chapter 1']);
  });

  it('keeps the focus in the rename prompt on Ctrl+K, and gives it to the close question over it, whose Enter answers it', async () => {
    const path = await freshWorkspace('prompt-under-question');
    await typeUntilStored(app, path, 'kept');
    // Another program deletes the file: what is typed next cannot be saved, so a close asks.
    rmSync(path);
    await typeText(app, ' more');
    await until(async () => (await notSavedMark(app)) !== null, 'the mark');
    await sidebarItemMenu(app, 'Chapter 1', 'Rename');
    await until(async () => (await focused()).inPrompt, 'the focus in the prompt');
    await app.execute(() => {
      const scope = window as unknown as { focusMoves: number; pageErrors: string[] };
      scope.focusMoves = 0;
      scope.pageErrors = [];
      document.addEventListener('focusin', () => (scope.focusMoves += 1), true);
      window.addEventListener('error', (event) => scope.pageErrors.push(String(event.message)));
    });
    const watched = () =>
      app.execute(() => {
        const scope = window as unknown as { focusMoves: number; pageErrors: string[] };
        return { focusMoves: scope.focusMoves, pageErrors: scope.pageErrors };
      });

    // The action bar does not open over the prompt.
    keysThroughX(pid, 'ctrl+k');
    await pause(500);
    expect(await app.$('[data-slot="command-input"]').isExisting()).toBe(false);
    expect((await focused()).inPrompt).toBe(true);

    // The close question goes on top and takes the focus; the prompt waits under it.
    closeLikeWindowManager(pid);
    await until(async () => (await unsavedQuestion(app)) !== null, 'the question');
    await settled(app);
    await pause(500);
    const inQuestion = () => app.execute(() => document.activeElement?.closest('[data-testid="unsaved-question"]') != null);
    expect(await focused()).toMatchObject({ text: 'Cancel', inPrompt: false });
    expect(await inQuestion()).toBe(true);
    expect(await watched()).toMatchObject({ pageErrors: [] });
    expect((await watched()).focusMoves).toBeLessThan(10);
    // Drawn over the prompt: the question is what lies at the prompt's centre. The open dialog
    // leaves the rest of the page without pointer events, so the prompt takes them for the look.
    const onTop = await app.execute(() => {
      const prompt = document.querySelector<HTMLElement>('[role="dialog"][aria-modal="true"]:not([data-slot])')!;
      prompt.style.pointerEvents = 'auto';
      const box = prompt.getBoundingClientRect();
      const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
      prompt.style.pointerEvents = '';
      return hit?.closest('[data-testid="unsaved-question"]') != null;
    });
    expect(onTop).toBe(true);
    await keepScreenshot(app, 'keys-question-over-prompt');

    // Enter answers the question (its focused Cancel), not the prompt under it.
    keysThroughX(pid, 'Return');
    await until(async () => (await unsavedQuestion(app)) === null, 'the question to go');
    await until(async () => (await focused()).inPrompt, 'the focus back in the prompt');
    expect(isRunning(pid)).toBe(true);
    expect(await app.$('input[placeholder="Name"]').isExisting()).toBe(true);
    keysThroughX(pid, 'Escape');
    await until(async () => !(await app.$('input[placeholder="Name"]').isExisting()), 'the prompt to close');

    // What could not be saved goes into a new file, so the next tests open theirs without a question.
    const copy = join(folder, 'prompt-copy.quor');
    await answerNextDialog(app, copy);
    keysThroughX(pid, 'ctrl+shift+s');
    await until(() => existsSync(copy) && storedBlocks(copy)[0] === 'kept more', 'the text in the new file');
    expect(chapterNames(copy)).toEqual(['Chapter 1']);
  });

  it('puts the focus on the renamed item, back where it was after Cancel, and on the item that took a deleted one’s place', async () => {
    const path = await freshWorkspace('rename-focus');
    await clickIntoText(app);
    await focusSidebarEntry('+ Add Chapter');
    for (let added = 0; added < 2; added += 1) {
      keysThroughX(pid, 'Return');
      await until(() => chapterNames(path).length === added + 2, `chapter ${added + 2}`);
    }

    // Rename by keyboard: the item's menu, Rename, a new name, Enter.
    await focusSidebarEntry('Chapter 2');
    keysThroughX(pid, 'shift+F10');
    await menuOffers('Rename');
    keysThroughX(pid, 'Return');
    await until(async () => (await focused()).inPrompt, 'the focus in the prompt');
    typeThroughX(pid, 'Middle');
    keysThroughX(pid, 'Return');
    await until(() => chapterNames(path)[1] === 'Middle', 'the new name');
    await until(async () => (await focused()).text === 'Middle', 'the focus on the renamed item');
    await keepScreenshot(app, 'keys-renamed-item');

    // Cancel: back where the focus was before the prompt.
    keysThroughX(pid, 'Menu');
    await menuOffers('Rename');
    keysThroughX(pid, 'Return');
    await until(async () => (await focused()).inPrompt, 'the focus in the prompt');
    keysThroughX(pid, 'Escape');
    await until(async () => (await focused()).text === 'Middle', 'the focus back on the item after Cancel');

    // The workspace, renamed from its menu.
    await moveFocusUntil('shift+Tab', (focus) => focus.slot === 'dropdown-menu-trigger', 'the workspace button');
    keysThroughX(pid, 'Return');
    await menuOffers('Rename Workspace');
    await moveFocusUntil('Down', (focus) => focus.text === 'Rename Workspace', 'Rename Workspace');
    keysThroughX(pid, 'Return');
    await until(async () => (await focused()).inPrompt, 'the focus in the prompt');
    typeThroughX(pid, 'Saga');
    keysThroughX(pid, 'Return');
    await until(async () => (await workspaceName(app)) === 'Saga', 'the new workspace name');
    await until(async () => (await focused()).slot === 'dropdown-menu-trigger', 'the focus on the workspace button');

    // Delete the middle chapter: the one after it takes its place; then the last: the add entry.
    await focusSidebarEntry('Middle');
    for (const [deleted, next] of [
      ['Middle', 'Chapter 3'],
      ['Chapter 3', '+ Add Chapter']
    ]) {
      await until(async () => (await focused()).text === deleted, `the focus on ${deleted}`);
      keysThroughX(pid, 'shift+F10');
      await menuOffers('Delete');
      await moveFocusUntil('Up', (focus) => focus.text === 'Delete', 'Delete');
      keysThroughX(pid, 'Return');
      await until(async () => (await app.$('[role="alertdialog"]').isExisting()) === true, 'the confirmation');
      await settled(app);
      await moveFocusUntil('Tab', (focus) => focus.text === 'Delete' && !focus.inMenu, 'the confirmation’s Delete', 4);
      keysThroughX(pid, 'Return');
      await until(() => !chapterNames(path).includes(deleted), `${deleted} deleted`);
      await until(async () => (await focused()).text === next, `the focus on ${next}`);
      await keepScreenshot(app, `keys-after-delete-${deleted}`);
    }
    expect(chapterNames(path)).toEqual(['Chapter 1']);
  });

  it('keeps the focus on a settings stepper that reaches its limit', async () => {
    await freshWorkspace('steppers');
    keysThroughX(pid, 'ctrl+comma');
    await until(async () => (await app.$('[data-settings-page="editor"]').isExisting()) === true, 'the settings');
    await moveFocusUntil('Tab', (focus) => focus.text === '+', 'the font size’s "+"');
    // From the default 18 px to the largest, 32 px.
    for (let press = 0; press < 14; press += 1) keysThroughX(pid, 'Return');
    await until(async () => (await app.$('span*=32px').isExisting()) === true, 'the largest size');
    expect(await focused()).toMatchObject({ text: '−', lost: false });
    await keepScreenshot(app, 'keys-stepper-at-limit');
    keysThroughX(pid, 'Escape');
  });
});

describe('the sidebar by keyboard', () => {
  it('takes the folded sidebar out of the Tab order, and folding moves the focus to a visible control', async () => {
    const path = await freshWorkspace('folded');
    await clickIntoText(app);
    await focusSidebarEntry('Chapter 1');
    keysThroughX(pid, 'ctrl+backslash');
    await until(
      async () => (await app.$('[data-slot="sidebar"][data-state="collapsed"]').isExisting()) === true,
      'the sidebar to fold'
    );
    await settled(app);
    const afterFold = await focused();
    expect(afterFold).toMatchObject({ inSidebar: false, lost: false, slot: 'sidebar-trigger' });
    await keepScreenshot(app, 'keys-folded-sidebar');

    for (let step = 0; step < 12; step += 1) {
      keysThroughX(pid, step < 6 ? 'Tab' : 'shift+Tab');
      const focus = await focused();
      expect(focus.inSidebar, `Tab reached ${JSON.stringify(focus)} in the folded sidebar`).toBe(false);
      // The text takes Tab itself: Escape lets the next Tab go on.
      if (focus.inText) keysThroughX(pid, 'Escape');
    }
    expect(chapterNames(path)).toEqual(['Chapter 1']);

    // Unfolding from the status bar's trigger leaves the focus on the sidebar's own.
    await app.execute(() => document.querySelector<HTMLElement>('[data-testid="status-bar"] [data-slot="sidebar-trigger"]')!.focus());
    keysThroughX(pid, 'Return');
    await until(async () => (await app.$('[data-slot="sidebar"][data-state="expanded"]').isExisting()) === true, 'the sidebar to unfold');
    expect(await focused()).toMatchObject({ inSidebar: true, slot: 'sidebar-trigger' });
  });
});

describe('regions by keyboard', () => {
  it('moves the focus round the sidebar, the text and the status bar with F6, back with Shift+F6, past a folded sidebar, keeping the caret', async () => {
    const path = await freshWorkspace('regions');
    await clickIntoText(app);
    typeThroughX(pid, 'Start');
    const region = async (): Promise<string> => {
      const focus = await focused();
      return focus.inSidebar ? `sidebar ${focus.text}` : focus.inText ? 'text' : focus.inStatusBar ? 'status bar' : 'none';
    };
    const visited: string[] = [];
    for (const combo of ['F6', 'F6', 'F6', 'shift+F6', 'shift+F6', 'shift+F6']) {
      keysThroughX(pid, combo);
      visited.push(await region());
    }
    expect(visited).toEqual(['status bar', 'sidebar Chapter 1', 'text', 'sidebar Chapter 1', 'status bar', 'text']);
    // The caret came back where it was.
    typeThroughX(pid, ' end');
    await until(() => storedBlocks(path)[0] === 'Start end', 'the words typed after the round');

    keysThroughX(pid, 'ctrl+backslash');
    await until(async () => (await app.$('[data-slot="sidebar"][data-state="collapsed"]').isExisting()) === true, 'the sidebar to fold');
    const folded: string[] = [];
    for (const combo of ['F6', 'F6', 'shift+F6']) {
      keysThroughX(pid, combo);
      folded.push(await region());
    }
    expect(folded).toEqual(['status bar', 'text', 'status bar']);
    keysThroughX(pid, 'ctrl+backslash');
  });
});

describe('the history sheet by keyboard', () => {
  /** Saves three versions of the chapter: "one", "two", "three", each with Ctrl+S. */
  async function threeVersions(path: string): Promise<void> {
    await clickIntoText(app);
    for (const [index, word] of ['one', 'two', 'three'].entries()) {
      if (index > 0) keysThroughX(pid, 'ctrl+a', 'BackSpace');
      typeThroughX(pid, word);
      keysThroughX(pid, 'ctrl+s');
      await until(() => Number(queryFile(path, 'SELECT count(*) AS n FROM chapter_history')[0].n) === index + 1, `version ${word}`);
    }
  }

  async function rowOfFocus(): Promise<number | null> {
    return app.execute(() => {
      const row = document.activeElement?.closest('[data-history-entry]');
      return row ? [...document.querySelectorAll('[data-history-entry]')].indexOf(row) : null;
    });
  }

  it('moves the focus to the chosen row’s confirmation, which restores that version', async () => {
    const path = await freshWorkspace('history-rows');
    await threeVersions(path);
    await focusSidebarEntry('Chapter 1');
    keysThroughX(pid, 'shift+F10');
    await menuOffers('Restore Chapter...');
    await moveFocusUntil('Up', (focus) => focus.text === 'Restore Chapter...', 'Restore Chapter...');
    keysThroughX(pid, 'Return');
    await until(async () => (await app.$$('[data-history-entry]').length) === 3, 'three saved versions');
    await settled(app);
    // The oldest version is the last row.
    for (let step = 0; step < 12 && (await rowOfFocus()) !== 2; step += 1) keysThroughX(pid, 'Tab');
    expect(await rowOfFocus()).toBe(2);
    keysThroughX(pid, 'Return');
    await until(async () => (await focused()).text === 'Restore', 'the focus on the confirmation');
    expect(await rowOfFocus()).toBe(2);
    await keepScreenshot(app, 'keys-history-confirmation');
    keysThroughX(pid, 'Return');
    await until(() => storedBlocks(path)[0] === 'one', 'the oldest version restored');
  });

  it('stores what is typed after a restore from the action bar, at the start of the text', async () => {
    const path = await freshWorkspace('history-typing');
    await threeVersions(path);
    keysThroughX(pid, 'ctrl+k');
    await until(async () => (await app.$('[data-slot="command-input"]').isExisting()) === true, 'the action bar');
    typeThroughX(pid, 'Restore Chapter');
    keysThroughX(pid, 'Return');
    await until(async () => (await app.$$('[data-history-entry]').length) === 3, 'three saved versions');
    await settled(app);
    for (let step = 0; step < 12 && (await rowOfFocus()) !== 1; step += 1) keysThroughX(pid, 'Tab');
    keysThroughX(pid, 'Return');
    // Confirmed with the mouse: where the focus goes after the restore is what counts here.
    const row = await app.$('[data-history-entry]:nth-child(2)');
    await (await row.$('button=Restore')).click();
    await until(() => storedBlocks(path)[0] === 'two', 'the middle version restored');
    await until(async () => (await focused()).inText, 'the focus in the text');
    typeThroughX(pid, 'Kept ');
    await until(() => storedBlocks(path)[0] === 'Kept two', 'the words typed after the restore');
    await keepScreenshot(app, 'keys-typed-after-restore');
  });
});
