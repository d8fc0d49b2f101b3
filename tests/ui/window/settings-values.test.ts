import { describe, expect, it } from 'vitest';
import {
  canStepFontSize,
  canStepIndent,
  indentLabel,
  shownFontSize,
  stepFontSize,
  stepIndent
} from '../../../ui/window/settings-values';

describe('font size steps', () => {
  it.each([
    // stored, minus enabled, after minus, plus enabled, after plus
    [18, true, 17, true, 19],
    [12, false, 12, true, 13],
    [13, true, 12, true, 14],
    [31, true, 30, true, 32],
    [32, true, 31, false, 32],
    [40, true, 39, false, 32],
    [12.5, true, 12, true, 13.5],
    [10, false, 12, true, 11]
  ])('from %s', (stored, minusEnabled, afterMinus, plusEnabled, afterPlus) => {
    expect(canStepFontSize(stored, -1)).toBe(minusEnabled);
    expect(stepFontSize(stored, -1)).toBe(afterMinus);
    expect(canStepFontSize(stored, 1)).toBe(plusEnabled);
    expect(stepFontSize(stored, 1)).toBe(afterPlus);
  });

  it.each([['24'], [null], [Number.NaN], [undefined]])('steps a stored %s from the default 18', (stored) => {
    expect(shownFontSize(stored)).toBe(18);
    expect(stepFontSize(stored, -1)).toBe(17);
    expect(stepFontSize(stored, 1)).toBe(19);
  });
});

describe('first line indent steps', () => {
  it('steps down 2, 1.5, 1, 0.5, 0 and then stays at 0 with the minus button disabled', () => {
    const seen: number[] = [];
    let indent = 2;
    while (canStepIndent(indent, -1)) {
      indent = stepIndent(indent, -1);
      seen.push(indent);
    }
    expect(seen).toEqual([1.5, 1, 0.5, 0]);
    expect(stepIndent(0, -1)).toBe(0);
  });

  it.each([
    // stored, minus enabled, after minus, plus enabled, after plus
    [1.25, true, 0.8, true, 1.8],
    [0, false, 0, true, 0.5],
    [0.3, true, 0, true, 0.8],
    [4.5, true, 4, true, 5],
    [5, true, 4.5, false, 5],
    [4.8, true, 4.3, true, 5],
    [0.1 + 0.2, true, 0, true, 0.8],
    [7, true, 6.5, false, 5]
  ])('from %s', (stored, minusEnabled, afterMinus, plusEnabled, afterPlus) => {
    expect(canStepIndent(stored, -1)).toBe(minusEnabled);
    expect(stepIndent(stored, -1)).toBe(afterMinus);
    expect(canStepIndent(stored, 1)).toBe(plusEnabled);
    expect(stepIndent(stored, 1)).toBe(afterPlus);
  });

  it.each([
    [0, { off: true }],
    [1.5, { off: false, factor: '1.5x', width: '(1.5em)' }],
    [2, { off: false, factor: '2x', width: '(2em)' }],
    [0.5, { off: false, factor: '0.5x', width: '(0.5em)' }],
    ['x', { off: false, factor: '2x', width: '(2em)' }]
  ])('reads %s as %o', (stored, label) => {
    expect(indentLabel(stored)).toEqual(label);
  });
});
