import { compile } from '@tailwindcss/node';
import fs from 'node:fs';
const css = fs.readFileSync('ui/app.css', 'utf8');
const files = process.argv.slice(2);
const tokens = new Set();
for (const f of files) {
  const src = fs.readFileSync(f, 'utf8');
  for (const m of src.matchAll(/(["'`])([^"'`\n]*?)\1/g)) for (const t of m[2].split(/\s+/)) if (t && /[-:\[\]\/!]/.test(t) && !t.includes('{') && !/^[a-z]+(-[a-z]+)*$/.test(t) ) tokens.add(t);
}
const c = await compile(css, { base: process.cwd() + '/ui', onDependency() {} });
const base = c.build([]).length;
const unknown = [];
for (const t of tokens) { const c2 = await compile(css, { base: process.cwd() + '/ui', onDependency() {} }); if (c2.build([t]).length === base) unknown.push(t); }
console.log(unknown.join('\n'));
