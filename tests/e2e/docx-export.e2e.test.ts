import { existsSync, rmSync } from 'node:fs';
import { writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { expectSameRead, readDocxFully } from '../ui/export/support/docx-reader';
import { buildReferenceDocx } from '../ui/export/support/docx-reference';
import { have } from '../ui/export/support/tools';
import { type App, launchApp } from './support/app';
import {
  answerNextDialog,
  clickIntoText,
  newWorkspaceFromWelcome,
  pressKeys,
  queryFile,
  scratchFolder,
  storedBlocks,
  typeText,
  until,
  workspaceMenu
} from './support/workspace';

const folder = scratchFolder('docx');
let app: App;

describe('DOCX export in the window', () => {
  beforeAll(async () => {
    app = await launchApp();
  });

  afterAll(async () => {
    await app?.deleteSession();
    rmSync(folder, { recursive: true, force: true });
  });

  // The window writes the document with WebKit's engine and its own text encoder; the yardstick is
  // the library-built document of the very text the window stored.
  it.runIf(have('pythonDocx'))('writes a book that reads like the library-built document of the same stored text', async () => {
    const path = join(folder, 'book.quor');
    await newWorkspaceFromWelcome(app, path);
    await clickIntoText(app);
    await typeText(app, 'Plain & <odd> ');
    await pressKeys(app, ['Control', 'b']);
    await typeText(app, 'bold');
    await pressKeys(app, ['Control', 'i']);
    await typeText(app, ' both');
    await pressKeys(app, ['Control', 'b']);
    await typeText(app, ' slanted');
    await pressKeys(app, ['Control', 'i']);
    await typeText(app, '\nSecond paragraph');
    await pressKeys(app, ['Shift', 'Enter']);
    await typeText(app, 'after the break.');
    await until(() => storedBlocks(path).at(-1) === 'Second paragraph\nafter the break.', 'the typed text in the file');

    const docx = join(folder, 'book.docx');
    await answerNextDialog(app, docx);
    await workspaceMenu(app, 'Export Book as DOCX');
    await until(() => existsSync(docx), 'the DOCX');

    const chapters = queryFile(path, 'SELECT name, slug, content FROM chapters ORDER BY position').map((row) => ({
      name: row.name as string,
      slug: row.slug as string,
      content: JSON.parse(row.content as string) as unknown
    }));
    const reference = join(folder, 'reference.docx');
    await writeFile(reference, new Uint8Array(await (await buildReferenceDocx('Book 1', { author: 'Unknown', language: 'en' }, chapters)).arrayBuffer()));
    const [ours, library] = readDocxFully([docx, reference]);
    // The premise: the typed runs reached the document with their formatting.
    const runs = ours.paragraphs.flatMap((p) => p.at(-1) as [string, unknown, boolean, boolean][]).map(([text, , bold, italic]) => [text, bold, italic]);
    expect(runs).toEqual(expect.arrayContaining([['Plain & <odd> ', false, false], ['bold', true, false], [' both', true, true], [' slanted', false, true]]));
    expectSameRead(ours, library);
  });
});
