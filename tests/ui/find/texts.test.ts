import { describe, expect, it } from 'vitest';
import { statusText } from '../../../ui/find/find-state.svelte';
import { findShortcut } from '../../../ui/find/window-find.svelte';
import { matchesText } from '../../../ui/find/workspace-search.svelte';

const press = (key: string, modifiers: { ctrl?: boolean; meta?: boolean; shift?: boolean; alt?: boolean } = {}) => ({
  key,
  ctrlKey: modifiers.ctrl ?? false,
  metaKey: modifiers.meta ?? false,
  shiftKey: modifiers.shift ?? false,
  altKey: modifiers.alt ?? false
});

describe('the keys of find', () => {
  it.each([
    ['Ctrl+F', press('f', { ctrl: true }), 'find'],
    ['Meta+F', press('f', { meta: true }), 'find'],
    ['Ctrl+F with Caps Lock', press('F', { ctrl: true }), 'find'],
    ['Ctrl+H', press('h', { ctrl: true }), 'replace'],
    ['Ctrl+Shift+F', press('F', { ctrl: true, shift: true }), 'workspace'],
    ['F3', press('F3'), 'next'],
    ['Shift+F3', press('F3', { shift: true }), 'previous'],
    ['Ctrl+G', press('g', { ctrl: true }), 'next'],
    ['Ctrl+Shift+G', press('G', { ctrl: true, shift: true }), 'previous'],
    // The editor's heading key stays the editor's.
    ['Ctrl+Shift+H', press('H', { ctrl: true, shift: true }), null],
    ['F alone', press('f'), null],
    ['Ctrl+Alt+F', press('f', { ctrl: true, alt: true }), null],
    ['Ctrl+F3', press('F3', { ctrl: true }), null]
  ] as const)('%s', (_name, event, expected) => {
    expect(findShortcut(event)).toBe(expected);
  });
});

describe('what find says', () => {
  it.each([
    ['nothing for an empty term', '', { count: 0, current: -1, capped: false, problem: '' }, ''],
    ['nothing where the expression has a problem', '(', { count: 0, current: -1, capped: false, problem: 'Not a valid expression' }, ''],
    ['No matches', 'cat', { count: 0, current: -1, capped: false, problem: '' }, 'No matches'],
    ['the place of the current match', 'cat', { count: 17, current: 2, capped: false, problem: '' }, '3 of 17'],
    ['more than it counted', 'a', { count: 250000, current: 0, capped: true, problem: '' }, '1 of 250000+']
  ] as const)('in the bar: %s', (_name, term, status, expected) => {
    expect(statusText(term, status)).toBe(expected);
  });

  it.each([
    [42, 9, false, '42 matches in 9 chapters'],
    [1, 1, false, '1 match in 1 chapter'],
    [250000, 1000, true, '250000+ matches in 1000 chapters']
  ] as const)('in the panel: %s matches in %s chapters', (total, chapters, capped, expected) => {
    expect(matchesText(total, chapters, capped)).toBe(expected);
  });
});
