/** Reading and writing a chapter's stored text, and the plain word count of a snapshot. */
import type { ChapterContent } from './types';

/**
 * Parses a stored content text: null for the text null, else the object with `root`.
 * Throws the platform's syntax error for text that is not JSON; the stored text is left alone.
 */
export function parseStoredContent(text: string): ChapterContent | null {
  return JSON.parse(text) as ChapterContent | null;
}

/** The compact JSON text that is stored for a content value (null gives the text null). */
export function serializeContent(content: ChapterContent | null): string {
  return JSON.stringify(content);
}

/**
 * Counts white-space-separated tokens over every `text` field under `root`, each text joined
 * to the previous one with a blank. 0 for null or for content without a root.
 */
export function countWords(content: unknown): number {
  const root = isObject(content) ? content.root : undefined;
  if (root === undefined || root === null) return 0;
  // Texts are joined with blanks, so no token spans two nodes: counting per node gives the same
  // total without building one long string.
  let words = 0;
  // Depth first in document order; an explicit stack so deeply nested stored content cannot overflow.
  const pending: unknown[] = [root];
  while (pending.length > 0) {
    const node = pending.pop();
    if (!isObject(node)) continue;
    if (typeof node.text === 'string') words += node.text.match(NON_BLANK_RUN)?.length ?? 0;
    if (Array.isArray(node.children)) {
      for (let i = node.children.length - 1; i >= 0; i -= 1) pending.push(node.children[i]);
    }
  }
  return words;
}

const NON_BLANK_RUN = /\S+/g;

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null;
}
