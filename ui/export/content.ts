/**
 * Defensive reading of stored chapter content for the exporters. Content comes
 * parsed from a workspace file, so every field is checked before it is used.
 */

/** One node of stored chapter content, as far as the exporters read it. */
export interface ContentNode {
  type?: unknown;
  children?: unknown;
  text?: unknown;
  format?: unknown;
  tag?: unknown;
}

/** One chapter as the book exporters take it: its name, slug and parsed content (null when never written). */
export interface ExportChapter {
  name: string;
  slug: string;
  content: unknown;
}

export const FORMAT_BOLD = 1;
export const FORMAT_ITALIC = 2;

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null;
}

/** The nodes of a `children` field, or an empty list when it is missing or not a list. */
export function childrenOf(node: unknown): ContentNode[] {
  if (!isObject(node) || !Array.isArray(node.children)) return [];
  return node.children.filter(isObject) as ContentNode[];
}

/** The top-level blocks of chapter content, or null when the content has no readable root children. */
export function topLevelBlocks(content: unknown): ContentNode[] | null {
  if (!isObject(content) || !isObject(content.root) || !Array.isArray(content.root.children)) return null;
  return childrenOf(content.root);
}

/** The text format bits of a leaf (absent or unreadable: 0). */
export function formatBits(node: ContentNode): number {
  return typeof node.format === 'number' ? node.format : 0;
}

/** The text of a leaf (absent: the empty text). */
export function leafText(node: ContentNode): string {
  return typeof node.text === 'string' ? node.text : node.text == null ? '' : String(node.text);
}

/** True when a block is centred: its `format` is "center" or the number 2. */
export function isCenteredBlock(block: ContentNode): boolean {
  return block.format === 'center' || block.format === 2;
}
