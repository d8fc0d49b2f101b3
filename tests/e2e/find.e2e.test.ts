/**
 * Find and replace as an author uses them: in the chapter with Ctrl+F and Ctrl+H, and across the
 * workspace with Ctrl+Shift+F, keys pressed through the X server, results read back from the file.
 */
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { br, content, paragraph, text } from '../ui/export/support/fixtures';
import { type App, keepScreenshot, launchApp } from './support/app';
import { removeFolder } from './support/folders';
import { writeOutline, type OutlineSeries } from './support/outline';
import { openFromWorkspaceMenu } from './support/prepared';
import {
  appPid,
  clickButton,
  clickIntoText,
  keepScreenPicture,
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
let app: App;
let pid = 0;
let files = 0;

beforeAll(async () => {
  app = await launchApp();
  pid = appPid();
  await newWorkspaceFromWelcome(app, seed);
});

afterAll(async () => {
  await app?.deleteSession().catch(() => undefined);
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

async function openOutline(series: OutlineSeries[], firstBlock: string, settings: Record<string, unknown> | null = null): Promise<string> {
  files += 1;
  const path = join(folder, `find-${files}.quor`);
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
    keysThroughX(pid, 'ctrl+h');
    await toggleOption('Regular Expression');
    keysThroughX(pid, 'ctrl+h');
    typeThroughX(pid, '(\\w+), (\\w+)');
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
    keysThroughX(pid, 'ctrl+h');
    await toggleOption('Regular Expression');
    keysThroughX(pid, 'ctrl+h');
    typeThroughX(pid, '^');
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
    keysThroughX(pid, 'ctrl+f');
    await toggleOption('Regular Expression');
    keysThroughX(pid, 'ctrl+f');
    typeThroughX(pid, '(a+)+$');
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
