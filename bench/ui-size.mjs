#!/usr/bin/env node
// Size of the built web interface by kind, raw and Brotli (quality 11, as the host stores it),
// the largest script module, and the script loaded before the welcome dialog against all of it.
// Prints figures only; run after `npm run build`.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';
import { exportCodeIn, firstScreenScripts } from '../tests/ui/support/first-screen.mjs';

const root = join(import.meta.dirname, '..', 'build');

function* files(dir) {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) yield* files(path);
    else yield path;
  }
}

function kind(path) {
  if (path.endsWith('.js')) return 'scripts';
  if (path.endsWith('.css')) return 'style sheet';
  if (path.endsWith('.html')) return 'boot page';
  return 'static files';
}

const totals = new Map();
let all = { count: 0, raw: 0, packed: 0 };
let largest = { path: '', raw: 0, packed: 0 };
const first = { count: 0, raw: 0, packed: 0, text: '' };
const firstScreen = new Set(firstScreenScripts().map((file) => join(root, file)));
for (const path of files(root)) {
  const bytes = readFileSync(path);
  const packed = brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
  const entry = totals.get(kind(path)) ?? { count: 0, raw: 0, packed: 0 };
  for (const sum of [entry, all]) {
    sum.count += 1;
    sum.raw += bytes.length;
    sum.packed += packed;
  }
  totals.set(kind(path), entry);
  if (path.endsWith('.js') && bytes.length > largest.raw) largest = { path: relative(root, path), raw: bytes.length, packed };
  if (firstScreen.has(path)) {
    first.count += 1;
    first.raw += bytes.length;
    first.packed += packed;
    first.text += bytes.toString('utf8');
  }
}

const line = (label, { count, raw, packed }) =>
  `${label.padEnd(14)} ${String(count).padStart(3)} files ${String(raw).padStart(9)} B raw ${String(packed).padStart(8)} B brotli  ratio ${(packed / raw).toFixed(3)}`;
console.log('web interface (build/)');
for (const [label, sum] of [...totals].sort()) console.log(line(label, sum));
console.log(line('total', all));
console.log(`largest module /${largest.path}: ${largest.raw} B raw, ${largest.packed} B brotli`);
const scripts = totals.get('scripts');
const share = (part, whole) => `${((100 * part) / whole).toFixed(1)}%`;
console.log(
  `loaded before the welcome dialog: ${first.count} of ${scripts.count} scripts, ${first.raw} B raw ` +
    `(${share(first.raw, scripts.raw)} of all scripts), ${first.packed} B brotli (${share(first.packed, scripts.packed)})`
);
const held = exportCodeIn(first.text);
console.log(`export and import code loaded before the welcome dialog: ${held.length === 0 ? 'none' : held.join(', ')}`);
