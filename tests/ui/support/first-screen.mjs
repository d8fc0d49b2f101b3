/**
 * What the built interface loads before its first screen (the welcome dialog), read from the
 * build's own manifest; shared by the size benchmark and the test that holds the export and
 * import code out of it.
 */
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const repo = join(dirname(fileURLToPath(import.meta.url)), '..', '..', '..');
export const buildRoot = join(repo, 'build');
const manifestPath = join(repo, '.svelte-kit', 'output', 'client', '.vite', 'manifest.json');

/** Text that only each piece of the export and import code carries once built. */
export const EXPORT_CODE_MARKS = {
  JSZip: 'removed in JSZip 3.0',
  docx: 'w:documentProtection',
  'EPUB writer': 'OEBPS/toc.xhtml',
  'EPUB reader': 'not found in EPUB'
};

/**
 * The script files (paths under build/) of the first screen: the client's start and application
 * entries and the nodes of the one route (the root layout and the page; node 1 is the error
 * page, loaded only on an error), with everything they import statically.
 * @returns {string[]}
 */
export function firstScreenScripts() {
  /** @type {Record<string, { file: string, isEntry?: boolean, imports?: string[] }>} */
  const manifest = JSON.parse(readFileSync(manifestPath, 'utf8'));
  const pending = Object.keys(manifest).filter((key) => manifest[key].isEntry && !key.endsWith('/nodes/1.js'));
  const seen = new Set();
  while (pending.length > 0) {
    const key = /** @type {string} */ (pending.pop());
    if (seen.has(key)) continue;
    seen.add(key);
    pending.push(...(manifest[key].imports ?? []));
  }
  return [...seen].map((key) => manifest[key].file);
}

/**
 * The pieces of the export and import code whose marks `text` holds.
 * @param {string} text
 * @returns {string[]}
 */
export function exportCodeIn(text) {
  return Object.entries(EXPORT_CODE_MARKS)
    .filter(([, mark]) => text.includes(mark))
    .map(([name]) => name);
}
