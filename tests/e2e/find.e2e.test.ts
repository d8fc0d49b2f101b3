/**
 * Find and replace as an author uses them: in the chapter with Ctrl+F and Ctrl+H, and across the
 * workspace with Ctrl+Shift+F, keys pressed through the X server, results read back from the file.
 */
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { basename, join } from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { br, content, paragraph, text } from '../ui/export/support/fixtures';
import { type App, dataHome, keepScreenshot, launchApp } from './support/app';
import { backupFolderOf, backupReasons, newestBackupFor } from './support/backups';
import { fillDisk, mountSmallDisk, notSavedMark, sha256, waitForToast } from './support/failing-writes';
import { removeFolder } from './support/folders';
import { writeOutline, type OutlineSeries } from './support/outline';
import { openFromWorkspaceMenu } from './support/prepared';
import {
  appPid,
  clickButton,
  clickIntoText,
  keysThroughX,
  newWorkspaceFromWelcome,
  queryFile,
  scratchFolder,
  settled,
  storedContent,
  typeThroughX,
  until,
  type StoredContent
} from './support/workspace';

const folder = scratchFolder('find');
const seed = join(folder, 'seed.quor');
// A tmpfs of our own to fill, and chattr for a read-only folder: both need root.
const disk = join(folder, 'disk');
let privileged = false;
let app: App;
let pid = 0;
let files = 0;

beforeAll(async () => {
  privileged = mountSmallDisk(disk);
  app = await launchApp();
  pid = appPid();
  await newWorkspaceFromWelcome(app, seed);
});

afterAll(async () => {
  await app?.deleteSession().catch(() => undefined);
  if (privileged) execFileSync('umount', [disk]);
  await removeFolder(folder);
});

afterEach(async (context) => {
  if (context.task.result?.state === 'fail') await keepScreenshot(app, `failed-find-${context.task.name.slice(0, 40)}`);
  // A bar or panel left open by a failed test would take the next test's keys.
  keysThroughX(pid, 'Escape');
});

const plain = (...blocks: string[]) => content(...blocks.map((block) => paragraph([text(block)])));

/** Opens a workspace whose one chapter holds `chapter`; answers its path. */
async function openChapter(chapter: unknown, firstBlock: string, settings: Record<string, unknown> | null = null): Promise<string> {
  return openOutline([{ name: 'Saga', books: [{ name: 'Tale', chapters: [{ name: 'Start', content: chapter }] }] }], firstBlock, settings);
}

async function openOutline(
  series: OutlineSeries[],
  firstBlock: string,
  settings: Record<string, unknown> | null = null,
  where = folder
): Promise<string> {
  files += 1;
  const path = join(where, `find-${files}.quor`);
  writeOutline(seed, path, series, settings);
  await openFromWorkspaceMenu(app, path, firstBlock);
  await settled(app);
  return path;
}

async function findStatus(): Promise<string> {
  return app.execute(() => document.querySelector('[data-testid="find-status"]')?.textContent ?? '');
}

async function waitForStatus(status: string): Promise<void> {
  await until(async () => (await findStatus()) === status, `the find bar to say "${status}"`);
}

/** The highlights painted now: the matches' texts, and the current one's. */
async function highlights(): Promise<{ matches: string[]; current: string[] }> {
  return app.execute(() => {
    const texts = (name: string) => [...(CSS.highlights.get(name) ?? [])].map((range) => {
      const live = document.createRange();
      live.setStart(range.startContainer, range.startOffset);
      live.setEnd(range.endContainer, range.endOffset);
      return live.toString();
    });
    return { matches: texts('find-match'), current: texts('find-current') };
  });
}

/** The text selected in the page, and whether the editor has the focus. */
async function selectionInText(): Promise<{ selected: string; inText: boolean }> {
  return app.execute(() => ({
    selected: document.getSelection()?.toString() ?? '',
    inText: document.activeElement?.getAttribute('role') === 'textbox'
  }));
}

async function focusedTestId(): Promise<string | null> {
  return app.execute(() => document.activeElement?.getAttribute('data-testid') ?? null);
}

/** The stored blocks of the first chapter of the first book, as texts. */
function storedTexts(path: string, chapter = 'start', series = 'saga', book = 'tale'): string[] {
  const stored = JSON.parse(storedContent(path, series, book, chapter)) as StoredContent;
  return stored.root.children.map((block) => (block.children ?? []).map((leaf) => leaf.text ?? '\n').join(''));
}

function storedRuns(path: string): { text: string; format: number }[] {
  const stored = JSON.parse(storedContent(path, 'saga', 'tale', 'start')) as StoredContent;
  return stored.root.children[0].children!.map((leaf) => ({ text: leaf.text ?? '\n', format: Number(leaf.format ?? 0) }));
}

/** Ctrl+F, then the term typed into the field. */
function find(term: string): void {
  keysThroughX(pid, 'ctrl+f');
  keysThroughX(pid, 'ctrl+a', 'BackSpace');
  typeThroughX(pid, term);
}

/**
 * Opens the bar (with its replace row for `replacing`) with Regular Expression on, and types the
 * expression `term`; the caller switches the option off again at its end.
 */
async function findExpression(term: string, replacing: boolean): Promise<void> {
  keysThroughX(pid, replacing ? 'ctrl+h' : 'ctrl+f');
  await toggleOption('Regular Expression');
  keysThroughX(pid, replacing ? 'ctrl+h' : 'ctrl+f');
  typeThroughX(pid, term);
}

/** Switches the bar's option `name` (a toggle button) with the mouse. */
async function toggleOption(name: string): Promise<void> {
  const toggle = await app.$(`//*[@data-testid="find-bar"]//button[normalize-space(.)="${name}"]`);
  await toggle.click();
}

describe('find in the chapter', () => {
  it('counts the matches with each option, and says when an expression is not valid', async () => {
    await openChapter(plain('The cat sat on the Cat mat.', 'Scattered cats, a café and a caf.'), 'The cat sat on the Cat mat.');
    await clickIntoText(app);
    find('cat');
    await waitForStatus('1 of 4');
    expect((await highlights()).matches).toEqual(['cat', 'Cat', 'cat', 'cat']);
    expect(await focusedTestId()).toBe('find-field');
    await keepScreenshot(app, 'find-bar-highlights');

    await toggleOption('Match Case');
    await waitForStatus('1 of 3');
    await toggleOption('Whole Word');
    await waitForStatus('1 of 1');
    await toggleOption('Match Case');
    await waitForStatus('1 of 2');

    // A whole word stops at letters of every script: "caf" is no word inside "café".
    find('caf');
    await waitForStatus('1 of 1');
    await toggleOption('Whole Word');

    await toggleOption('Regular Expression');
    find('[cs]at\\b');
    await waitForStatus('1 of 3');
    expect((await highlights()).matches).toEqual(['cat', 'sat', 'Cat']);
    find('(cat');
    await until(async () => /^Not a valid expression/u.test(await app.execute(() => document.querySelector('[data-testid="find-problem"]')?.textContent ?? '')), 'the problem');
    expect(await findStatus()).toBe('');
    expect((await highlights()).matches).toEqual([]);
    await toggleOption('Regular Expression');
  });

  it('finds a match across formatting, and the replacement takes the format of its first character', async () => {
    const path = await openChapter(content(paragraph([text('A '), text('bo'), text('ld', 1), text(' move, '), text('Bo', 1), text('ld again')])), 'A bold move, Bold again');
    await clickIntoText(app);
    find('bold');
    await waitForStatus('1 of 2');
    expect((await highlights()).matches).toEqual(['bold', 'Bold']);

    keysThroughX(pid, 'ctrl+h');
    keysThroughX(pid, 'Tab');
    await until(async () => (await focusedTestId()) === 'replace-field', 'the replace field');
    typeThroughX(pid, 'brave');
    await clickButton(app, 'Replace All');
    await until(async () => (await app.execute(() => document.querySelector('[data-testid="find-notice"]')?.textContent)) === 'Replaced 2', 'the count of replacements');
    await until(() => storedTexts(path)[0] === 'A brave move, brave again', 'the replaced text in the file');
    expect(storedRuns(path)).toEqual([
      { text: 'A brave move, ', format: 0 },
      { text: 'brave', format: 1 },
      { text: ' again', format: 0 }
    ]);
  });

  it('opens from the action bar, with the focus in the field', async () => {
    await openChapter(plain('one fish'), 'one fish');
    await clickIntoText(app);
    const chooseAction = async (typed: string) => {
      keysThroughX(pid, 'ctrl+k');
      await until(async () => app.execute(() => document.querySelector('[data-slot="command-input"]') === document.activeElement), 'the action bar');
      typeThroughX(pid, typed);
      keysThroughX(pid, 'Return');
    };
    await chooseAction('Replace');
    await until(async () => (await focusedTestId()) === 'find-field', 'the find field');
    expect(await app.execute(() => document.querySelector('[data-testid="replace-field"]') !== null)).toBe(true);
    keysThroughX(pid, 'Escape');
    await until(async () => (await selectionInText()).inText, 'the text after the find bar');
    await chooseAction('Find in Workspace');
    await until(async () => (await focusedTestId()) === 'search-field', 'the panel’s field');
    keysThroughX(pid, 'Escape');
    await until(async () => (await selectionInText()).inText, 'the text after the panel');
    await chooseAction('Find');
    await until(async () => (await focusedTestId()) === 'find-field', 'the find field');
    expect(await app.execute(() => document.querySelector('[data-testid="replace-field"]') === null)).toBe(true);
  });

  it('keeps the highlights on the text as it is written while the bar is open', async () => {
    const path = await openChapter(plain('a cat', 'no dog'), 'a cat');
    await clickIntoText(app);
    find('cat');
    await waitForStatus('1 of 1');
    await clickIntoText(app);
    typeThroughX(pid, ' and a cat');
    await waitForStatus('1 of 2');
    expect((await highlights()).matches).toEqual(['cat', 'cat']);
    keysThroughX(pid, 'ctrl+Home', 'shift+End', 'Delete');
    await waitForStatus('1 of 1');
    await until(() => storedTexts(path).join('|') === '|no dog and a cat', 'the edits in the file');
    expect((await highlights()).matches).toEqual(['cat']);
  });

  it('scrolls the current match into view, to the middle in typewriter mode', async () => {
    const many = Array.from({ length: 200 }, (_, i) => (i === 150 ? 'the needle is here' : `line ${i} of hay`));
    for (const typewriterMode of [false, true]) {
      await openChapter(plain(...many), 'line 0 of hay', { typewriterMode });
      await clickIntoText(app);
      keysThroughX(pid, 'ctrl+Home');
      find('needle');
      await waitForStatus('1 of 1');
      const place = () =>
        app.execute(() => {
          const range = [...(CSS.highlights.get('find-current') ?? [])][0];
          const live = document.createRange();
          live.setStart(range.startContainer, range.startOffset);
          live.setEnd(range.endContainer, range.endOffset);
          const match = live.getBoundingClientRect();
          const view = document.querySelector('[contenteditable="true"]')!.parentElement!.getBoundingClientRect();
          return { top: match.top - view.top, bottom: view.bottom - match.bottom, middle: match.top + match.height / 2 - (view.top + view.height / 2) };
        });
      await until(async () => (await place()).top > 0 && (await place()).bottom > 0, 'the match in view');
      if (typewriterMode) expect(Math.abs((await place()).middle)).toBeLessThan(3);
      keysThroughX(pid, 'Escape');
    }
  });

  it('goes to the next and previous match with Enter, F3 and Ctrl+G, round the ends; Escape leaves the match selected to type over', async () => {
    const path = await openChapter(plain('one fish', 'two fish', 'red fish'), 'one fish');
    await clickIntoText(app);
    keysThroughX(pid, 'ctrl+Home');
    find('fish');
    await waitForStatus('1 of 3');
    const steps: [string, string][] = [
      ['Return', '2 of 3'],
      ['F3', '3 of 3'],
      ['ctrl+g', '1 of 3'],
      ['shift+Return', '3 of 3'],
      ['shift+F3', '2 of 3'],
      ['ctrl+shift+g', '1 of 3'],
      ['ctrl+shift+g', '3 of 3']
    ];
    for (const [key, status] of steps) {
      keysThroughX(pid, key);
      await waitForStatus(status);
    }
    expect((await highlights()).current).toEqual(['fish']);

    keysThroughX(pid, 'Escape');
    await until(async () => (await selectionInText()).inText, 'the focus in the text');
    expect(await selectionInText()).toEqual({ selected: 'fish', inText: true });
    expect(await app.execute(() => document.querySelector('[data-testid="find-bar"]') === null)).toBe(true);
    expect((await highlights()).matches).toEqual([]);
    typeThroughX(pid, 'cake');
    await until(() => storedTexts(path).join('|') === 'one fish|two fish|red cake', 'the typed word over the third match');
  });

  it('replaces every match as one undo step, which one Ctrl+Z takes back', async () => {
    const path = await openChapter(plain('the cat and the hat', 'the end'), 'the cat and the hat');
    await clickIntoText(app);
    keysThroughX(pid, 'ctrl+h');
    typeThroughX(pid, 'the');
    await waitForStatus('1 of 3');
    keysThroughX(pid, 'Tab');
    typeThroughX(pid, 'a');
    await clickButton(app, 'Replace All');
    await until(() => storedTexts(path).join('|') === 'a cat and a hat|a end', 'the replaced text in the file');
    expect(await app.execute(() => document.querySelector('[data-testid="find-notice"]')?.textContent)).toBe('Replaced 3');
    await waitForStatus('No matches');

    keysThroughX(pid, 'Escape');
    await until(async () => (await selectionInText()).inText, 'the focus in the text');
    keysThroughX(pid, 'ctrl+z');
    await until(() => storedTexts(path).join('|') === 'the cat and the hat|the end', 'the text before the replace in the file');
  });

  it('replaces the current match and moves to the next, with $1 standing for the first group', async () => {
    const path = await openChapter(plain('Smith, John met Doe, Jane.'), 'Smith, John met Doe, Jane.');
    await clickIntoText(app);
    keysThroughX(pid, 'ctrl+Home');
    await findExpression('(\\w+), (\\w+)', true);
    await waitForStatus('1 of 2');
    keysThroughX(pid, 'Tab');
    typeThroughX(pid, '$2 $1');
    keysThroughX(pid, 'Return');
    await until(() => storedTexts(path)[0] === 'John Smith met Doe, Jane.', 'the first match replaced');
    await waitForStatus('1 of 1');
    expect((await highlights()).current).toEqual(['Doe, Jane']);
    keysThroughX(pid, 'Return');
    await until(() => storedTexts(path)[0] === 'John Smith met Jane Doe.', 'the second match replaced');
    await waitForStatus('No matches');
    await toggleOption('Regular Expression');
  });

  it('ends zero-width expressions: ^ finds each line start, and replacing it writes there', async () => {
    const path = await openChapter(content(paragraph([text('alpha')]), paragraph([text('beta'), br(), text('gamma')]), paragraph([])), 'alpha');
    await clickIntoText(app);
    keysThroughX(pid, 'ctrl+Home');
    await findExpression('^', true);
    // Three blocks and a line break: four line starts.
    await waitForStatus('1 of 4');
    for (const term of ['\\b', 'a*', '$', '(?:)']) {
      keysThroughX(pid, 'ctrl+a', 'BackSpace');
      typeThroughX(pid, term);
      await until(async () => /^1 of \d+$/u.test(await findStatus()), `the matches of ${term}`);
    }
    keysThroughX(pid, 'ctrl+a', 'BackSpace');
    typeThroughX(pid, '^');
    await waitForStatus('1 of 4');
    keysThroughX(pid, 'Tab');
    typeThroughX(pid, '> ');
    await clickButton(app, 'Replace All');
    await until(() => storedTexts(path).join('|') === '> alpha|> beta\n> gamma|> ', 'a mark at every line start');
    await toggleOption('Regular Expression');
  });

  it('stops an expression that runs away and says so, while the text still takes keys', async () => {
    const path = await openChapter(plain(`${'a'.repeat(40)}!`, 'keep writing'), `${'a'.repeat(40)}!`);
    await clickIntoText(app);
    await findExpression('(a+)+$', false);
    await until(
      async () => (await app.execute(() => document.querySelector('[data-testid="find-problem"]')?.textContent)) === 'This expression takes too long',
      'the expression to be stopped',
      15_000
    );
    await clickIntoText(app);
    typeThroughX(pid, ' on');
    await until(() => storedTexts(path)[1] === 'keep writing on', 'the typed words in the file');
    keysThroughX(pid, 'ctrl+f');
    await toggleOption('Regular Expression');
  });
});

/** Three books in two series; "fox" is in four of their six chapters. */
const FOXES: OutlineSeries[] = [
  {
    name: 'Saga',
    books: [
      {
        name: 'Tale',
        chapters: [
          { name: 'Start', content: plain('Ada met the fox.', 'The fox ran.') },
          { name: 'Middle', content: plain('No animal here.') },
          { name: 'End', content: plain('A fox again.') }
        ]
      },
      { name: 'Sequel', chapters: [{ name: 'Return', content: plain('The fox and the foxes.') }] }
    ]
  },
  { name: 'Other', books: [{ name: 'Notes', chapters: [{ name: 'Ideas', content: plain('the fox idea') }, { name: 'Empty', content: plain('') }] }] }
];

/** The lines of the workspace search's result list: book headings, chapters with their counts, matches. */
async function resultLines(): Promise<string[]> {
  return app.execute(() =>
    [...document.querySelectorAll<HTMLElement>('[data-testid="search-results"] [data-result]')]
      .sort((a, b) => a.getBoundingClientRect().top - b.getBoundingClientRect().top || a.getBoundingClientRect().left - b.getBoundingClientRect().left)
      .map((line) => {
        const kind = line.getAttribute('data-result');
        const marked = line.querySelector('mark')?.textContent;
        return `${kind}: ${line.textContent?.trim()}${marked ? ` [${marked}]` : ''}`;
      })
  );
}

const searchText = (testId: string) => app.execute((id: string) => document.querySelector(`[data-testid="${id}"]`)?.textContent?.trim() ?? '', testId);

async function waitForSummary(summary: string): Promise<void> {
  await until(async () => (await searchText('search-summary')) === summary, `the panel to say "${summary}"`);
}

/** The snapshots of a chapter, newest first, as the texts of their blocks. */
function snapshotTexts(path: string, series: string, book: string, chapter: string): string[] {
  const rows = queryFile(
    path,
    `SELECT h.content FROM chapter_history h JOIN chapters c ON h.chapter_id = c.id JOIN books b ON c.book_id = b.id JOIN series s ON b.series_id = s.id
     WHERE s.slug = '${series}' AND b.slug = '${book}' AND c.slug = '${chapter}' ORDER BY h.saved_at DESC, h.id DESC`
  );
  return rows.map((row) =>
    (JSON.parse(row.content as string) as StoredContent).root.children.map((block) => (block.children ?? []).map((leaf) => leaf.text).join('')).join('|')
  );
}

describe('find in the workspace', () => {
  it('lists every match by series, book and chapter, and opens one in its chapter with the find bar on the term', async () => {
    await openOutline(FOXES, 'Ada met the fox.');
    keysThroughX(pid, 'ctrl+shift+f');
    await until(async () => (await focusedTestId()) === 'search-field', 'the panel’s field');
    typeThroughX(pid, 'fox');
    await waitForSummary('6 matches in 4 chapters');
    expect(await resultLines()).toEqual([
      'book: Saga › Tale',
      'chapter: Start',
      'count: 2',
      'match: Ada met the fox. [fox]',
      'match: The fox ran. [fox]',
      'chapter: End',
      'count: 1',
      'match: A fox again. [fox]',
      'book: Saga › Sequel',
      'chapter: Return',
      'count: 2',
      'match: The fox and the foxes. [fox]',
      'match: The fox and the foxes. [fox]',
      'book: Other › Notes',
      'chapter: Ideas',
      'count: 1',
      'match: the fox idea [fox]'
    ]);
    await keepScreenshot(app, 'workspace-search');

    // The second match of Return: "fox" in "foxes".
    for (let i = 0; i < 5; i += 1) keysThroughX(pid, 'Down');
    keysThroughX(pid, 'Return');
    await until(async () => (await app.execute(() => document.querySelector('[data-testid="breadcrumb"]')?.textContent)) === 'Saga › Sequel › Return', 'the chapter to open');
    await waitForStatus('2 of 2');
    await until(async () => (await selectionInText()).selected === 'fox', 'the match selected');
    expect(await selectionInText()).toEqual({ selected: 'fox', inText: true });
    expect(await app.execute(() => document.querySelector('[data-testid="workspace-search"][data-state="open"]') === null)).toBe(true);
    await keepScreenshot(app, 'find-bar-opened-result');
    keysThroughX(pid, 'F3');
    await waitForStatus('1 of 2');

    keysThroughX(pid, 'ctrl+shift+f');
    await until(async () => (await focusedTestId()) === 'search-field', 'the panel’s field');
    await settled(app);
    await (await app.$('//*[@data-testid="workspace-search"]//button[normalize-space(.)="Current Book"]')).click();
    await waitForSummary('2 matches in 1 chapter');
    await (await app.$('//*[@data-testid="workspace-search"]//button[normalize-space(.)="Whole Workspace"]')).click();
    await waitForSummary('6 matches in 4 chapters');
    keysThroughX(pid, 'Escape');
  });

  it('replaces in every chapter at once, the open chapter’s unsaved edits included, each chapter’s text before kept in its history', async () => {
    const path = await openOutline(FOXES, 'Ada met the fox.', { autoSaveInterval: 0 });
    await clickIntoText(app);
    typeThroughX(pid, ' The fox sleeps.');
    keysThroughX(pid, 'ctrl+shift+f');
    await until(async () => (await focusedTestId()) === 'search-field', 'the panel’s field');
    keysThroughX(pid, 'ctrl+a', 'BackSpace');
    typeThroughX(pid, 'fox');
    await waitForSummary('7 matches in 4 chapters');
    await (await app.$('[data-testid="search-replace-field"]')).click();
    typeThroughX(pid, 'hound');
    await clickButton(app, 'Replace in All');
    await until(async () => (await app.execute(() => document.querySelector('[data-slot="alert-dialog-title"]')?.textContent)) === 'Replace 7 matches in 4 chapters?', 'the question');
    await keepScreenshot(app, 'replace-in-all-question');
    // Nothing changed yet.
    expect(storedTexts(path)).toEqual(['Ada met the fox.', 'The fox ran.']);
    await clickButton(app, 'Replace');
    await until(async () => (await searchText('search-notice')) === 'Replaced 7 matches in 4 chapters', 'the count of replacements');

    expect(storedTexts(path)).toEqual(['Ada met the hound.', 'The hound ran. The hound sleeps.']);
    expect(storedTexts(path, 'end')).toEqual(['A hound again.']);
    expect(storedTexts(path, 'return', 'saga', 'sequel')).toEqual(['The hound and the houndes.']);
    expect(storedTexts(path, 'ideas', 'other', 'notes')).toEqual(['the hound idea']);
    expect(snapshotTexts(path, 'saga', 'tale', 'start')).toEqual(['Ada met the fox.|The fox ran. The fox sleeps.']);
    expect(snapshotTexts(path, 'saga', 'sequel', 'return')).toEqual(['The fox and the foxes.']);
    expect(snapshotTexts(path, 'saga', 'tale', 'middle')).toEqual([]);
    // The workspace as it was stored before anything was replaced is also a backup of its own.
    const backups = backupFolderOf(dataHome(), basename(path, '.quor'));
    expect(backups).not.toBeNull();
    expect(backupReasons(backups!)).toContain('before replacing “fox” in 4 chapters');
    const before = newestBackupFor(backups!, 'before replacing “fox” in 4 chapters');
    expect(storedTexts(before)).toEqual(['Ada met the fox.', 'The fox ran.']);
    expect(storedTexts(before, 'return', 'saga', 'sequel')).toEqual(['The fox and the foxes.']);
    await waitForSummary('No matches');
    keysThroughX(pid, 'Escape');
    await until(async () => (await app.execute(() => document.querySelector('[contenteditable="true"]')?.textContent ?? '')).includes('The hound sleeps.'), 'the new text in the editor');
  });

  it('changes nothing in the file when the disk is full, keeps the new texts, and writes them once it has room', async (context) => {
    if (!privileged) return context.skip();
    const path = await openOutline(FOXES, 'Ada met the fox.', null, disk);
    keysThroughX(pid, 'ctrl+shift+f');
    await until(async () => (await focusedTestId()) === 'search-field', 'the panel’s field');
    keysThroughX(pid, 'ctrl+a', 'BackSpace');
    typeThroughX(pid, 'fox');
    await waitForSummary('6 matches in 4 chapters');
    await (await app.$('[data-testid="search-replace-field"]')).click();
    keysThroughX(pid, 'ctrl+a', 'BackSpace');
    typeThroughX(pid, 'wolf');
    const before = sha256(path);
    const freeDisk = fillDisk(disk);
    try {
      await clickButton(app, 'Replace in All');
      await clickButton(app, 'Replace');
      await waitForToast(app, 'Your text could not be saved: no space left on the disk (database or disk is full).');
      expect(sha256(path)).toBe(before);
      keysThroughX(pid, 'Escape');
      expect((await notSavedMark(app))?.text).toBe('Not saved');
      // The chapter shown has the new text, kept until the file takes it.
      await until(async () => (await app.execute(() => document.querySelector('[contenteditable="true"]')?.textContent ?? '')).startsWith('Ada met the wolf.'), 'the new text in the editor');
    } finally {
      freeDisk();
    }
    await until(() => storedTexts(path, 'return', 'saga', 'sequel')[0] === 'The wolf and the wolfes.', 'the kept texts to be stored', 15_000);
    await until(async () => (await notSavedMark(app)) === null, 'the mark to go');
    expect(storedTexts(path)).toEqual(['Ada met the wolf.', 'The wolf ran.']);
    expect(snapshotTexts(path, 'saga', 'tale', 'start')).toEqual(['Ada met the fox.|The fox ran.']);
  });

  it('finds but does not replace in a read-only workspace, and the replace controls say why', async (context) => {
    if (!privileged) return context.skip();
    const shelf = join(folder, 'shelf');
    mkdirSync(shelf);
    const path = await openOutline(FOXES, 'Ada met the fox.', null, shelf);
    await openOutline(FOXES, 'Ada met the fox.');
    execFileSync('chattr', ['+i', shelf]);
    try {
      const before = sha256(path);
      await openFromWorkspaceMenu(app, path, 'Ada met the fox.');
      await waitForToast(app, 'This workspace is read-only: changes cannot be saved.');
      await clickIntoText(app);
      keysThroughX(pid, 'ctrl+h');
      keysThroughX(pid, 'ctrl+a', 'BackSpace');
      typeThroughX(pid, 'fox');
      await waitForStatus('1 of 2');
      expect(await searchText('replace-blocked')).toBe('This workspace is read-only: nothing can be replaced.');
      expect(await app.execute(() => document.querySelector<HTMLInputElement>('[data-testid="replace-field"]')?.disabled)).toBe(true);
      await clickButton(app, 'Replace All').catch(() => undefined);
      keysThroughX(pid, 'Escape');

      keysThroughX(pid, 'ctrl+shift+f');
      await waitForSummary('6 matches in 4 chapters');
      expect(await searchText('search-replace-blocked')).toBe('This workspace is read-only: nothing can be replaced.');
      expect(await app.execute(() => [...document.querySelectorAll('button')].find((b) => b.textContent?.trim() === 'Replace in All')?.disabled)).toBe(true);
      keysThroughX(pid, 'Escape');
      expect(sha256(path)).toBe(before);
    } finally {
      execFileSync('chattr', ['-i', shelf]);
    }
  });
});
