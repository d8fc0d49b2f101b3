import JSZip from 'jszip';
import { loadAllChapters } from '../data/chapters';
import { loadWorkspaceTree } from '../data/tree';
import type { WorkspaceTree } from '../data/types';
import { proposedFileName } from './file-name';
import { saveBlobWithDialog } from './save';

/** Finds one chapter by its three slugs: its slug and its parsed content (null when never written). */
export type ChapterLookup = (seriesSlug: string, bookSlug: string, chapterSlug: string) => { slug: string; content: unknown };

/** The longest file or folder name that common file systems take, in UTF-8 bytes. */
export const MAX_SEGMENT_BYTES = 255;

function utf8Length(codePoint: number): number {
  // A lone surrogate is written as the three bytes of U+FFFD.
  return codePoint < 0x80 ? 1 : codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : 4;
}

function utf8Bytes(text: string): number {
  let bytes = 0;
  for (const char of text) bytes += utf8Length(char.codePointAt(0)!);
  return bytes;
}

/** The longest start of `text` that fits in `limit` UTF-8 bytes, never cutting a character. */
function utf8Prefix(text: string, limit: number): string {
  let bytes = 0;
  let end = 0;
  for (const char of text) {
    bytes += utf8Length(char.codePointAt(0)!);
    if (bytes > limit) break;
    end += char.length;
  }
  return text.slice(0, end);
}

/**
 * One folder or file name of the archive made from a slug, `extension` added. Slugs made by the
 * workspace are always safe; one read from a tampered file could climb out of the archive's
 * folders ("..") or add folders of its own ("/"), so those are defused. A name longer than
 * `MAX_SEGMENT_BYTES` keeps as much of the slug as fits before "~" and `place`, the item's
 * 1-based place among its siblings, which keeps it apart from them.
 */
export function archiveSegment(slug: string, place: number, extension = ''): string {
  // "_" never occurs in a real slug, so a defused name cannot collide with one; "~" is kept for
  // shortened names alone, so they cannot collide with a name kept whole.
  let plain = slug.replace(/[/\\~\u0000-\u001f]/g, '_');
  if (/^\.*$/.test(plain)) plain = `_${plain}`;
  if (utf8Bytes(plain + extension) <= MAX_SEGMENT_BYTES) return plain + extension;
  const tail = `~${place}${extension}`;
  return utf8Prefix(plain, MAX_SEGMENT_BYTES - utf8Bytes(tail)) + tail;
}

/** The plain text of chapter content: one line per paragraph or heading and per line break in them, joined by line feeds. */
export function editorStateToPlainText(content: unknown): string {
  if (typeof content !== 'object' || content === null || !('root' in content)) return '';
  const out: string[] = [];
  // Depth first in document order, with a stack of its own: content read from a
  // file may nest deeper than the call stack allows.
  const pending: unknown[] = [(content as { root: unknown }).root];
  while (pending.length > 0) {
    const node = pending.pop();
    if (typeof node !== 'object' || node === null) continue;
    const n = node as { type?: unknown; text?: unknown; children?: unknown };
    // A line break inside a paragraph keeps the words on its two sides apart, as a paragraph's end does.
    if ('text' in n || n.type === 'linebreak') {
      const text = n.type === 'linebreak' ? '\n' : n.text == null ? '' : String(n.text);
      if (out.length === 0) out.push(text);
      else out[out.length - 1] += text;
      continue;
    }
    if (!Array.isArray(n.children)) continue;
    if (n.type === 'paragraph' || n.type === 'heading') out.push('');
    for (let i = n.children.length - 1; i >= 0; i -= 1) pending.push(n.children[i]);
  }
  return out.join('\n');
}

/** The outline as written into manifest.json, with exactly its keys in order. */
export function workspaceManifest(tree: WorkspaceTree): WorkspaceTree {
  return {
    name: tree.name,
    series: tree.series.map((s) => ({
      name: s.name,
      slug: s.slug,
      books: s.books.map((b) => ({
        name: b.name,
        slug: b.slug,
        chapters: b.chapters.map((c) => ({ name: c.name, slug: c.slug }))
      }))
    }))
  };
}

/** Packs the workspace as plain-text chapters in series and book folders, then manifest.json. */
export async function buildWorkspaceZip(tree: WorkspaceTree, lookup: ChapterLookup): Promise<Blob> {
  const zip = new JSZip();
  const utf8 = new TextEncoder();
  for (const [s, series] of tree.series.entries()) {
    const seriesFolder = archiveSegment(series.slug, s + 1);
    for (const [b, book] of series.books.entries()) {
      const bookFolder = archiveSegment(book.slug, b + 1);
      for (const [c, chapter] of book.chapters.entries()) {
        const found = lookup(series.slug, book.slug, chapter.slug);
        const name = `${seriesFolder}/${bookFolder}/${archiveSegment(found.slug, c + 1, '.txt')}`;
        // Encoded here: the archive library's own encoder, used in the web view,
        // writes an unpaired surrogate as bytes that are not UTF-8.
        zip.file(name, utf8.encode(editorStateToPlainText(found.content)));
      }
    }
  }
  zip.file('manifest.json', JSON.stringify(workspaceManifest(tree), null, 2));
  return zip.generateAsync({ type: 'blob' });
}

/** Exports the whole workspace, read afresh from its file, as a ZIP through the save dialog. */
export async function exportWorkspaceZip(): Promise<void> {
  const tree = await loadWorkspaceTree();
  const rows = await loadAllChapters();
  // Keyed by the slugs as a list, so that no slug can reach another chapter's key.
  const key = (s: string, b: string, c: string) => JSON.stringify([s, b, c]);
  const contents = new Map(rows.map((row) => [key(row.seriesSlug, row.bookSlug, row.chapterSlug), row.content]));
  const blob = await buildWorkspaceZip(tree, (s, b, c) => ({ slug: c, content: contents.get(key(s, b, c)) ?? null }));
  await saveBlobWithDialog(blob, proposedFileName(tree.name, '.zip'));
}
