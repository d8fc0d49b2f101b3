import JSZip from 'jszip';
import { loadAllChapters } from '../data/chapters';
import { loadWorkspaceTree } from '../data/tree';
import type { WorkspaceTree } from '../data/types';
import { proposedFileName } from './file-name';
import { saveBlobWithDialog } from './save';

/** Finds one chapter by its three slugs: its slug and its parsed content (null when never written). */
export type ChapterLookup = (seriesSlug: string, bookSlug: string, chapterSlug: string) => { slug: string; content: unknown };

/**
 * One folder or file name of the archive made from a slug. Slugs made by the
 * workspace are always safe; one read from a tampered file could climb out of
 * the archive's folders ("..") or add folders of its own ("/"), so those are defused.
 */
export function archiveSegment(slug: string): string {
  // "_" never occurs in a real slug, so a defused name cannot collide with one.
  const plain = slug.replace(/[/\\\u0000-\u001f]/g, '_');
  return /^\.*$/.test(plain) ? `_${plain}` : plain;
}

/** The plain text of chapter content: one line per paragraph or heading, joined by line feeds. */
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
    if ('text' in n) {
      const text = n.text == null ? '' : String(n.text);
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
  for (const series of tree.series) {
    for (const book of series.books) {
      for (const chapter of book.chapters) {
        const found = lookup(series.slug, book.slug, chapter.slug);
        const name = [series.slug, book.slug, found.slug].map(archiveSegment).join('/') + '.txt';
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
