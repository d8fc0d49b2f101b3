/**
 * When a recent workspace was last opened, as the list shows it: the time today, "Yesterday"
 * with the time, the weekday within the week, else the date (with the year when it is not this
 * year's). Local time, English like the rest of the window.
 */
export function openedText(openedAt: string, now: Date = new Date()): string {
  const opened = new Date(openedAt);
  if (Number.isNaN(opened.getTime())) return '';
  const time = opened.toLocaleTimeString('en-GB', { hour: '2-digit', minute: '2-digit' });
  const days = Math.round((startOfDay(now) - startOfDay(opened)) / 86_400_000);
  if (days <= 0) return `Today, ${time}`;
  if (days === 1) return `Yesterday, ${time}`;
  if (days < 7) return opened.toLocaleDateString('en-GB', { weekday: 'long' });
  const sameYear = opened.getFullYear() === now.getFullYear();
  return opened.toLocaleDateString('en-GB', { day: 'numeric', month: 'long', ...(sameYear ? {} : { year: 'numeric' }) });
}

function startOfDay(date: Date): number {
  return new Date(date.getFullYear(), date.getMonth(), date.getDate()).getTime();
}
