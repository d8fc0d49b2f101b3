import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { buildRoot, EXPORT_CODE_MARKS, exportCodeIn, firstScreenScripts } from './support/first-screen.mjs';

const scriptText = (files: string[]) => files.map((file) => readFileSync(join(buildRoot, file), 'utf8')).join('\n');

describe('the built interface (build/, from `npm run build`)', () => {
  it('loads no export or import code before the welcome dialog', () => {
    const first = firstScreenScripts();
    expect(first).toContainEqual(expect.stringMatching(/^_app\/immutable\/entry\/start\./u));
    expect(exportCodeIn(scriptText(first))).toEqual([]);
  });

  it('still holds every piece of the export and import code, for loading on first use', () => {
    // Else the check above could pass only because a mark no longer matches anything.
    const chunks = readdirSync(join(buildRoot, '_app', 'immutable', 'chunks')).map((name) => `_app/immutable/chunks/${name}`);
    expect(exportCodeIn(scriptText(chunks))).toEqual(Object.keys(EXPORT_CODE_MARKS));
  });
});
