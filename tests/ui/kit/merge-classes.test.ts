import { describe, expect, it } from 'vitest';
import { mergeClasses, type ClassValue } from '../../../ui/kit/utils';

describe('mergeClasses', () => {
  it.each<[string, ClassValue[], string]>([
    ['keeps the later of two conflicting paddings', ['px-2 py-1', 'px-4'], 'py-1 px-4'],
    [
      'skips falsy values and flattens arrays and objects in order',
      ['a', false, null, '', 0, ['b', { c: true, d: false }]],
      'a b c'
    ],
    ['takes a non-zero number as a class', ['a', 1], 'a 1'],
    ['lets a caller background replace the base one', ['bg-background border', 'bg-popover'], 'border bg-popover'],
    ['keeps an important height beside the plain one', ['h-8 px-3', '!h-auto'], 'h-8 px-3 !h-auto'],
    ['lets a whole padding remove earlier axis paddings', ['px-3 py-1', 'p-2'], 'p-2'],
    ['keeps an earlier whole padding before a later axis padding', ['p-2', 'px-3'], 'p-2 px-3'],
    ['resolves conflicts only under the same variant', ['hover:bg-accent bg-primary', 'bg-popover'], 'hover:bg-accent bg-popover'],
    ['keeps classes it does not know', ['toaster group', 'glass-hover'], 'toaster group glass-hover'],
    ['joins with single spaces', ['  a   b ', 'c'], 'a b c'],
    ['answers the empty string for nothing', [undefined, null, false], '']
  ])('%s', (_premise, values, expected) => {
    expect(mergeClasses(...values)).toBe(expected);
  });
});
