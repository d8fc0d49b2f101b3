import { describe, expect, it } from 'vitest';
import { openedText } from '../../../ui/recent/opened-text';

// Local times: the list shows when a workspace was opened as the user's clock tells it.
const NOW = new Date(2026, 11, 18, 15, 30);

describe('when a recent workspace was last opened', () => {
  it.each([
    ['earlier today', new Date(2026, 11, 18, 9, 5), 'Today, 09:05'],
    ['just after midnight', new Date(2026, 11, 18, 0, 1), 'Today, 00:01'],
    ['yesterday', new Date(2026, 11, 17, 23, 59), 'Yesterday, 23:59'],
    ['within the week', new Date(2026, 11, 13, 12, 0), 'Sunday'],
    ['a week ago', new Date(2026, 11, 11, 12, 0), '11 December'],
    ['last year', new Date(2025, 11, 31, 12, 0), '31 December 2025'],
    // Another instance's clock may run ahead.
    ['a moment from now', new Date(2026, 11, 18, 15, 31), 'Today, 15:31']
  ])('reads %s as %s', (_, opened, text) => {
    expect(openedText(opened.toISOString(), NOW)).toBe(text);
  });

  it('shows nothing for a time it cannot read', () => {
    expect(openedText('', NOW)).toBe('');
    expect(openedText('yesterday', NOW)).toBe('');
  });
});
