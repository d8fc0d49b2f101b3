import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';

const css = readFileSync(new URL('../../../ui/app.css', import.meta.url), 'utf8');

/** The custom properties of the first block opened by `selector`, in source order. */
function declarations(selector: string): [string, string][] {
  const start = css.indexOf(`${selector} {`);
  const body = css.slice(css.indexOf('{', start) + 1, css.indexOf('}', start));
  return [...body.matchAll(/(--[\w-]+):\s*([^;]+);/g)].map((m) => [m[1], m[2].trim()]);
}

const PALETTE: [string, string][] = [
  ['--background', '#0f1121'],
  ['--foreground', 'ivory'],
  ['--muted', '#ffffff14'],
  ['--muted-foreground', '#ffffff80'],
  ['--popover', '#1e1e2e'],
  ['--popover-foreground', '#fffc'],
  ['--card', '#1e1e2e'],
  ['--card-foreground', '#ffffffe6'],
  ['--border', '#ffffff26'],
  ['--input', '#ffffff14'],
  ['--primary', '#22d3ee'],
  ['--primary-foreground', '#0f1121'],
  ['--secondary', 'transparent'],
  ['--secondary-foreground', '#fff9'],
  ['--accent', '#ffffff14'],
  ['--accent-foreground', '#fffc'],
  ['--destructive', '#dc2828'],
  ['--destructive-foreground', '#ffffffe6'],
  ['--ring', '#22d3ee'],
  ['--radius', '.5rem'],
  ['--sidebar', 'transparent'],
  ['--sidebar-foreground', '#fffc'],
  ['--sidebar-primary', '#ffffffe6'],
  ['--sidebar-primary-foreground', '#ffffffe6'],
  ['--sidebar-accent', '#ffffff14'],
  ['--sidebar-accent-foreground', '#ffffffe6'],
  ['--sidebar-border', '#ffffff1f'],
  ['--sidebar-ring', '#22d3ee']
];

describe('the theme', () => {
  it('declares the dark palette on the root, in order, with its values as written', () => {
    expect(declarations(':root')).toEqual(PALETTE);
  });

  it('binds every palette colour to a colour token of the same name', () => {
    const tokens = new Map([...css.matchAll(/(--color-[\w-]+):\s*([^;]+);/g)].map((m) => [m[1], m[2].trim()]));
    for (const [name] of PALETTE.filter(([name]) => name !== '--radius')) {
      expect(tokens.get(`--color-${name.slice(2)}`), name).toBe(`var(${name})`);
    }
    expect([tokens.get('--color-bg'), tokens.get('--color-ivory'), tokens.get('--color-rule')]).toEqual([
      '#0f1121',
      'ivory',
      '#c0c0b0'
    ]);
  });
});
