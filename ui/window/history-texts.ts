/** The texts of one row of the chapter history: when it was saved and how long it was. */

/** Locale and time zone of the texts; both default to the web view's own. */
export interface TextFormat {
  locale?: string;
  timeZone?: string;
}

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

// Stored stamps are SQLite's UTC text, "2024-03-05T15:07:00.123Z"; a stamp without a zone is
// read as UTC too, like every stamp the workspace stores.
const STAMP = /^(\d{4}-\d{2}-\d{2})[T ](\d{2}:\d{2}(?::\d{2}(?:\.\d{1,9})?)?)(Z|[+-]\d{2}:\d{2})?$/;

/** The point in time of a stored stamp in milliseconds, or NaN when it cannot be read. */
export function parseSavedAt(text: string): number {
  const match = STAMP.exec(text.trim());
  if (!match) return NaN;
  const [, date, time, zone] = match;
  // Beyond milliseconds, digits only confuse the platform's parser.
  const [clock, fraction] = time.split('.');
  const millis = fraction === undefined ? '' : `.${fraction.slice(0, 3).padEnd(3, '0')}`;
  return Date.parse(`${date}T${clock}${millis}${zone ?? 'Z'}`);
}

// Making a formatter costs far more than using one (a DateTimeFormat about 0.3 ms in the web view),
// and a list of old snapshots needs two per row: each is made once per locale and time zone.
const formatters = new Map<string, Intl.DateTimeFormat | Intl.NumberFormat>();

function formatter<T extends Intl.DateTimeFormat | Intl.NumberFormat>(kind: string, format: TextFormat, make: () => T): T {
  const key = `${kind}|${format.locale ?? ''}|${format.timeZone ?? ''}`;
  let found = formatters.get(key);
  if (!found) formatters.set(key, (found = make()));
  return found as T;
}

const DATE_PARTS = {
  time: { hour: 'numeric', minute: '2-digit' },
  day: { month: 'short', day: 'numeric' }
} as const satisfies Record<string, Intl.DateTimeFormatOptions>;

/** `at` as a time of day ("3:07 PM") or a day of the year ("Mar 5"). */
function dateText(part: keyof typeof DATE_PARTS, at: number, format: TextFormat): string {
  const make = () => new Intl.DateTimeFormat(format.locale, { ...DATE_PARTS[part], timeZone: format.timeZone });
  return formatter(part, format, make).format(at);
}

/**
 * When a snapshot was saved, seen from `now`: "Just now", "5m ago", "3h ago", "Yesterday 3:07 PM"
 * (24 to 48 hours ago), else "Mar 5 3:07 PM". A stamp more than a minute in the future (a clock
 * set back since) shows its date and time; one that cannot be read shows "Unknown time".
 */
export function relativeTime(savedAt: string, now: number, format: TextFormat = {}): string {
  const saved = parseSavedAt(savedAt);
  if (Number.isNaN(saved)) return 'Unknown time';
  const elapsed = now - saved;
  if (elapsed < -MINUTE) return `${dateText('day', saved, format)} ${dateText('time', saved, format)}`;
  const minutes = Math.floor(elapsed / MINUTE);
  const hours = Math.floor(elapsed / HOUR);
  const days = Math.floor(elapsed / DAY);
  if (minutes < 1) return 'Just now';
  if (minutes < 60) return `${minutes}m ago`;
  if (hours < 24) return `${hours}h ago`;
  if (days === 1) return `Yesterday ${dateText('time', saved, format)}`;
  return `${dateText('day', saved, format)} ${dateText('time', saved, format)}`;
}

/** The word count of a snapshot with the locale's digit grouping, always "words": "1,234 words". */
export function wordCountText(count: number, format: TextFormat = {}): string {
  return `${formatter('count', format, () => new Intl.NumberFormat(format.locale)).format(count)} words`;
}
