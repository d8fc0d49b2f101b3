import JSZip from 'jszip';
import {
  childrenOf,
  formatBits,
  isCenteredBlock,
  leafText,
  topLevelBlocks,
  FORMAT_BOLD,
  FORMAT_ITALIC,
    type ContentNode,
  type ExportChapter
} from './content';
import { loadBookChapters } from '../data/chapters';
import type { ExportMetadata } from './metadata.svelte';
import { proposedFileName } from './file-name';
import { saveBlobWithDialog } from './save';
import { escapeXml } from './xml';

export { isCenteredBlock } from './content';
export { escapeXml } from './xml';

/** The input of `buildEpub`: one book with its resolved metadata and its chapters in order. */
export interface EpubBook {
  title: string;
  metadata: ExportMetadata;
  chapters: ExportChapter[];
  /** Fixed identifier; a fresh "urn:uuid:" one is made when absent. */
  identifier?: string;
}

export const EPUB_MIME_TYPE = 'application/epub+zip';

export const CONTAINER_XML = [
  '<?xml version="1.0" encoding="UTF-8"?>',
  '<container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">',
  '  <rootfiles>',
  '    <rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml" />',
  '  </rootfiles>',
  '</container>'
].join('\n');

export const EPUB_STYLESHEET = [
  'body {',
  '    font-family: serif;',
  '    margin: 1em;',
  '    line-height: 1.6;',
  '}',
  'p {',
  '    text-indent: 1.5em;',
  '    margin: 0;',
  '}',
  'p.scene-break {',
  '    text-indent: 0;',
  '    text-align: center;',
  '    margin: 1.5em 0;',
  '}'
].join('\n');

const XML_DECLARATION = '<?xml version="1.0" encoding="UTF-8"?>';
const XHTML_NS = 'http://www.w3.org/1999/xhtml';
const HEADING_TAG = /^h[1-6]$/;

/** The chapter's 1-based place, padded to at least three digits. */
export function chapterNumber(index: number): string {
  return String(index + 1).padStart(3, '0');
}

/** The current UTC time as ISO 8601 to the second. */
export function modifiedTimestamp(): string {
  return new Date().toISOString().replace(/\.\d{3}Z$/, 'Z');
}

function lines(items: string[]): string {
  return items.map((line) => line + '\n').join('');
}

function nonEmpty(value: string | undefined): value is string {
  return typeof value === 'string' && value !== '';
}

/** The package document (OEBPS/content.opf) of a book. */
export function buildPackageDocument(book: EpubBook, identifier: string): string {
  const { metadata } = book;
  const out = [
    XML_DECLARATION,
    '<package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="pub-id">',
    '  <metadata xmlns:dc="http://purl.org/dc/elements/1.1/">',
    `    <dc:identifier id="pub-id">${escapeXml(identifier)}</dc:identifier>`,
    `    <dc:title>${escapeXml(book.title)}</dc:title>`,
    `    <dc:creator>${escapeXml(metadata.author ?? 'Unknown')}</dc:creator>`,
    `    <dc:language>${escapeXml(metadata.language ?? 'en')}</dc:language>`
  ];
  for (const field of ['publisher', 'description', 'subject', 'rights'] as const) {
    const value = metadata[field];
    if (nonEmpty(value)) out.push(`    <dc:${field}>${escapeXml(value)}</dc:${field}>`);
  }
  out.push(
    `    <meta property="dcterms:modified">${modifiedTimestamp()}</meta>`,
    '  </metadata>',
    '  <manifest>',
    '    <item id="nav" href="toc.xhtml" media-type="application/xhtml+xml" properties="nav" />',
    '    <item id="css" href="styles/style.css" media-type="text/css" />'
  );
  book.chapters.forEach((_, i) => {
    const n = chapterNumber(i);
    out.push(`    <item id="ch${n}" href="text/chapter-${n}.xhtml" media-type="application/xhtml+xml" />`);
  });
  out.push('  </manifest>', '  <spine>');
  book.chapters.forEach((_, i) => out.push(`    <itemref idref="ch${chapterNumber(i)}" />`));
  out.push('  </spine>', '</package>');
  return lines(out);
}

/** The navigation document (OEBPS/toc.xhtml): the title and one link per chapter. */
export function buildNavDocument(title: string, chapters: ExportChapter[]): string {
  const out = [
    XML_DECLARATION,
    '<!DOCTYPE html>',
    `<html xmlns="${XHTML_NS}" xmlns:epub="http://www.idpf.org/2007/ops">`,
    '<head>',
    '  <title>Table of Contents</title>',
    '</head>',
    '<body>',
    '  <nav epub:type="toc">',
    `    <h1>${escapeXml(title)}</h1>`,
    '    <ol>'
  ];
  chapters.forEach((chapter, i) => {
    out.push(`      <li><a href="text/chapter-${chapterNumber(i)}.xhtml">${escapeXml(chapter.name)}</a></li>`);
  });
  out.push('    </ol>', '  </nav>', '</body>', '</html>');
  return lines(out);
}

/** One chapter's XHTML document: its name as title and heading, then its blocks. */
export function buildChapterXhtml(name: string, content: unknown): string {
  const escapedName = escapeXml(name);
  return (
    lines([
      XML_DECLARATION,
      '<!DOCTYPE html>',
      `<html xmlns="${XHTML_NS}">`,
      '<head>',
      `  <title>${escapedName}</title>`,
      '  <link rel="stylesheet" type="text/css" href="../styles/style.css" />',
      '</head>',
      '<body>',
      `  <h1>${escapedName}</h1>`
    ]) +
    editorStateToXhtml(content) +
    lines(['</body>', '</html>'])
  );
}

function inlineXhtml(block: ContentNode): string {
  let out = '';
  let afterText = false;
  for (const child of childrenOf(block)) {
    if (child.type === 'text') {
      const text = escapeXml(leafText(child));
      if (text !== '') afterText = true;
      const bits = formatBits(child);
      const bold = (bits & FORMAT_BOLD) !== 0;
      const italic = (bits & FORMAT_ITALIC) !== 0;
      if (bold && italic) out += `<strong><em>${text}</em></strong>`;
      else if (bold) out += `<strong>${text}</strong>`;
      else if (italic) out += `<em>${text}</em>`;
      else out += text;
    } else if (child.type === 'linebreak') {
      out += '<br />';
    } else if (child.type === 'tab' && afterText) {
      // The style sheet's indent stands in for a tab that begins a paragraph; one after text
      // keeps the words on its two sides apart.
      out += ' ';
    }
  }
  return out;
}

// A tag read from a file becomes markup, so only the six heading names pass.
function headingTag(block: ContentNode): string {
  return typeof block.tag === 'string' && HEADING_TAG.test(block.tag) ? block.tag : 'h2';
}

/** The XHTML lines of a chapter's blocks, each ending with a line feed; the empty text for empty content. */
export function editorStateToXhtml(content: unknown): string {
  const blocks = topLevelBlocks(content);
  if (!blocks) return '';
  let out = '';
  for (const block of blocks) {
    if (block.type !== 'paragraph' && block.type !== 'heading') continue;
    const inline = inlineXhtml(block);
    if (inline === '') continue;
    if (block.type === 'paragraph') {
      const cls = isCenteredBlock(block) ? ' class="scene-break"' : '';
      out += `  <p${cls}>${inline}</p>\n`;
    } else {
      const tag = headingTag(block);
      out += `  <${tag}>${inline}</${tag}>\n`;
    }
  }
  return out;
}

/** Packs a book as an EPUB 3 archive; resolves to a blob of type "application/epub+zip". */
export async function buildEpub(book: EpubBook): Promise<Blob> {
  const identifier = book.identifier ?? `urn:uuid:${crypto.randomUUID()}`;
  const zip = new JSZip();
  // Readers find the archive's type from this first, uncompressed entry.
  zip.file('mimetype', EPUB_MIME_TYPE, { compression: 'STORE' });
  zip.file('META-INF/container.xml', CONTAINER_XML);
  zip.file('OEBPS/styles/style.css', EPUB_STYLESHEET);
  zip.file('OEBPS/content.opf', buildPackageDocument(book, identifier));
  zip.file('OEBPS/toc.xhtml', buildNavDocument(book.title, book.chapters));
  book.chapters.forEach((chapter, i) => {
    zip.file(`OEBPS/text/chapter-${chapterNumber(i)}.xhtml`, buildChapterXhtml(chapter.name, chapter.content));
  });
  return zip.generateAsync({ type: 'blob', mimeType: EPUB_MIME_TYPE });
}

/** Exports one book as EPUB through the save dialog; rejects with the failing step's error. */
export async function exportBookEpub(seriesSlug: string, bookSlug: string, metadata: ExportMetadata, title: string): Promise<void> {
  const chapters = await loadBookChapters(seriesSlug, bookSlug);
  const blob = await buildEpub({ title, metadata, chapters });
  await saveBlobWithDialog(blob, proposedFileName(title, '.epub'));
}
