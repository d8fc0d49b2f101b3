/**
 * JSON for host answers that may hold integers beyond 2^53: SQLite integers are 64-bit, and
 * JSON.parse would round them silently.
 */

// A string token, or a number token; strings are matched first so digits inside them stay text.
const TOKEN = /"(?:[^"\\]|\\.)*"|-?\d+(?:\.\d+)?(?:[eE][+-]?\d+)?/g;

/** Parses JSON text; integer literals outside the safe range become BigInt, all else as JSON.parse. */
export function parseJsonExact(text: string): unknown {
  // Fast path: no run of 16 digits anywhere means no unsafe integer.
  if (!/\d{16}/.test(text)) return JSON.parse(text);
  const marker = `big-${crypto.randomUUID()}:`;
  let marked = false;
  const rewritten = text.replace(TOKEN, (token) => {
    if (token.startsWith('"') || !/^-?\d+$/.test(token) || Number.isSafeInteger(Number(token))) return token;
    marked = true;
    return `"${marker}${token}"`;
  });
  if (!marked) return JSON.parse(text);
  return JSON.parse(rewritten, (_key, value: unknown) =>
    typeof value === 'string' && value.startsWith(marker) ? BigInt(value.slice(marker.length)) : value
  );
}

/** JSON.stringify that writes BigInt values as exact integer literals. */
export function stringifyJsonExact(value: unknown): string {
  const marker = `big-${crypto.randomUUID()}:`;
  let marked = false;
  const text = JSON.stringify(value, (_key, item: unknown) => {
    if (typeof item !== 'bigint') return item;
    marked = true;
    return `${marker}${item}`;
  });
  if (!marked) return text;
  return text.replace(new RegExp(`"${marker}(-?\\d+)"`, 'g'), '$1');
}
