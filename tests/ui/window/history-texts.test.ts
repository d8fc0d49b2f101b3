import { describe, expect, it } from 'vitest';
import { parseSavedAt, relativeTime, wordCountText } from '../../../ui/window/history-texts';

const ENGLISH = { locale: 'en-US', timeZone: 'UTC' };
const NOW = Date.parse('2025-03-07T15:07:00.000Z');
const MINUTE = 60_000;
const HOUR = 60 * MINUTE;

/** The stored stamp of a snapshot saved `ago` milliseconds before NOW. */
function savedAgo(ago: number): string {
  return new Date(NOW - ago).toISOString();
}

describe('relative time of a snapshot', () => {
  it.each([
    ['0 seconds', 0, /^Just now$/],
    ['30 seconds', 30_000, /^Just now$/],
    ['59.9 seconds', 59_900, /^Just now$/],
    ['1 minute', MINUTE, /^1m ago$/],
    ['59 minutes', 59 * MINUTE, /^59m ago$/],
    ['60 minutes', 60 * MINUTE, /^1h ago$/],
    ['23 hours 59 minutes', 23 * HOUR + 59 * MINUTE, /^23h ago$/],
    ['24 hours', 24 * HOUR, /^Yesterday 3:07\sPM$/u],
    ['47 hours', 47 * HOUR, /^Yesterday 4:07\sPM$/u],
    ['48 hours', 48 * HOUR, /^Mar 5 3:07\sPM$/u],
    ['400 days', 400 * 24 * HOUR, /^Feb 1 3:07\sPM$/u]
  ])('reads %s ago as expected', (_label, ago, text) => {
    expect(relativeTime(savedAgo(ago), NOW, ENGLISH)).toMatch(text);
  });

  it.each([
    ['up to a minute ahead (clocks a little apart)', 50_000, /^Just now$/],
    ['two hours ahead (a clock set back since)', 2 * HOUR, /^Mar 7 5:07\sPM$/u],
    ['three days ahead', 3 * 24 * HOUR, /^Mar 10 3:07\sPM$/u]
  ])('reads a stamp %s sensibly', (_label, ahead, text) => {
    expect(relativeTime(savedAgo(-ahead), NOW, ENGLISH)).toMatch(text);
  });

  it.each([[''], ['yesterday'], ['2025-13-45T99:00:00Z'], ['1741360020000'], ['2025-03-07']])(
    'reads the unreadable stamp %j as "Unknown time"',
    (stamp) => {
      expect(relativeTime(stamp, NOW, ENGLISH)).toBe('Unknown time');
    }
  );

  it('writes the time of day in the given locale', () => {
    expect(relativeTime(savedAgo(24 * HOUR), NOW, { locale: 'de-DE', timeZone: 'UTC' })).toBe('Yesterday 15:07');
  });
});

describe('stored stamps', () => {
  it.each([
    ['2025-03-07T15:07:00.123Z', Date.UTC(2025, 2, 7, 15, 7, 0, 123)],
    ['2025-03-07 15:07:00', Date.UTC(2025, 2, 7, 15, 7, 0)],
    ['2025-03-07T15:07', Date.UTC(2025, 2, 7, 15, 7)],
    ['2025-03-07T15:07:00.123456Z', Date.UTC(2025, 2, 7, 15, 7, 0, 123)],
    ['2025-03-07T17:07:00+02:00', Date.UTC(2025, 2, 7, 15, 7)]
  ])('reads %s as UTC unless it names its offset', (stamp, at) => {
    expect(parseSavedAt(stamp)).toBe(at);
  });
});

describe('word count of a snapshot', () => {
  it.each([
    [0, '0 words'],
    [1, '1 words'],
    [1234, '1,234 words'],
    [1234567, '1,234,567 words']
  ])('writes %i as %s', (count, text) => {
    expect(wordCountText(count, ENGLISH)).toBe(text);
  });
});
