import JSZip from 'jszip';
import { Document, LineRuleType, Packer } from 'docx';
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
import { escapeXml, XmlBytes } from './xml';

export const DOCX_FONT = 'Times New Roman';
/** Half-points: 12 pt. */
export const DOCX_FONT_SIZE = 24;
/** 240ths of a line: double spacing. */
export const DOCX_LINE_SPACING = 480;
/** Twips (1440 to the inch): one inch. */
export const DOCX_PAGE_MARGIN = Math.trunc(1 * 72 * 20);
/** Twips: half an inch. */
export const DOCX_FIRST_LINE_INDENT = Math.trunc(0.5 * 72 * 20);
export const DOCX_SPACING = { line: DOCX_LINE_SPACING, before: 0, after: 0, lineRule: LineRuleType.AUTO } as const;

/** The package's media type, the one the library's packer gives it. */
export const DOCX_MIME_TYPE = 'application/vnd.openxmlformats-officedocument.wordprocessingml.document';

// word/document.xml is written as bytes: a long book has tens of thousands of runs that all share
// a handful of property sets, so each set is written out once here, in the element and attribute
// order the docx library uses, and encoded once; every run only adds its own text.
const SPACING_XML = `<w:spacing w:after="${DOCX_SPACING.after}" w:before="${DOCX_SPACING.before}" w:line="${DOCX_SPACING.line}" w:lineRule="${DOCX_SPACING.lineRule}"/>`;
const PLAIN_PARAGRAPH = XmlBytes.of(`<w:p><w:pPr>${SPACING_XML}</w:pPr>`);
const CENTRED_PARAGRAPH = XmlBytes.of(`<w:p><w:pPr>${SPACING_XML}<w:jc w:val="center"/></w:pPr>`);
const BODY_PARAGRAPH = XmlBytes.of(`<w:p><w:pPr>${SPACING_XML}<w:ind w:firstLine="${DOCX_FIRST_LINE_INDENT}"/><w:jc w:val="left"/></w:pPr>`);
const PARAGRAPH_END = XmlBytes.of('</w:p>');

const FONT = escapeXml(DOCX_FONT);
const RUN_FONTS = `<w:rFonts w:ascii="${FONT}" w:cs="${FONT}" w:eastAsia="${FONT}" w:hAnsi="${FONT}"/>`;
const RUN_SIZE = `<w:sz w:val="${DOCX_FONT_SIZE}"/><w:szCs w:val="${DOCX_FONT_SIZE}"/>`;
const toggle = (name: 'b' | 'i', on: boolean | undefined) =>
  on === undefined ? '' : on ? `<w:${name}/><w:${name}Cs/>` : `<w:${name} w:val="false"/><w:${name}Cs w:val="false"/>`;
const runProperties = (bold?: boolean, italics?: boolean) => `<w:rPr>${RUN_FONTS}${toggle('b', bold)}${toggle('i', italics)}${RUN_SIZE}</w:rPr>`;
const textRunStart = (bold?: boolean, italics?: boolean) => XmlBytes.of(`<w:r>${runProperties(bold, italics)}<w:t xml:space="preserve">`);

/** The start of a run of block text by its bold and italic bits: both always given, on or off. */
const BLOCK_TEXT_RUN = [0, 1, 2, 3].map((bits) => textRunStart((bits & FORMAT_BOLD) !== 0, (bits & FORMAT_ITALIC) !== 0));
const BOLD_TEXT_RUN = textRunStart(true);
const PLAIN_TEXT_RUN = textRunStart();
const TEXT_RUN_END = XmlBytes.of('</w:t></w:r>');
const LINE_BREAK_RUN = XmlBytes.of(`<w:r>${runProperties()}<w:br/></w:r>`);
const PAGE_BREAK_RUN = XmlBytes.of('<w:r><w:br w:type="page"/></w:r>');

// appendText also drops U+FFFE, U+FFFF and unpaired surrogates, any of which makes the part unreadable.
function textRun(out: XmlBytes, start: Uint8Array, text: string): void {
  out.append(start);
  out.appendText(text);
  out.append(TEXT_RUN_END);
}

function paragraph(out: XmlBytes, start: Uint8Array, runs: () => void = () => undefined): void {
  out.append(start);
  runs();
  out.append(PARAGRAPH_END);
}

/** Writes the runs of one block: text runs with bold and italics from the format bits, and line breaks. */
export function blockToDocxRuns(block: ContentNode, out: XmlBytes): void {
  for (const child of childrenOf(block)) {
    if (child.type === 'text') {
      textRun(out, BLOCK_TEXT_RUN[formatBits(child) & (FORMAT_BOLD | FORMAT_ITALIC)], leafText(child));
    } else if (child.type === 'linebreak') {
      out.append(LINE_BREAK_RUN);
    }
  }
}

/** Writes a body paragraph (`w:p`): centred without indent for a centred block, otherwise left-aligned with the first-line indent. */
export function paragraphToDocx(block: ContentNode, out: XmlBytes): void {
  paragraph(out, isCenteredBlock(block) ? CENTRED_PARAGRAPH : BODY_PARAGRAPH, () => blockToDocxRuns(block, out));
}

/** Writes a heading block as a plain paragraph (`w:p`): no style, alignment or indent of its own. */
export function headingToDocx(block: ContentNode, out: XmlBytes): void {
  paragraph(out, PLAIN_PARAGRAPH, () => blockToDocxRuns(block, out));
}

/** Writes the body paragraphs of one chapter; none for empty content. */
export function editorStateToDocx(content: unknown, out: XmlBytes): void {
  for (const block of topLevelBlocks(content) ?? []) {
    if (block.type === 'paragraph') paragraphToDocx(block, out);
    else if (block.type === 'heading') headingToDocx(block, out);
  }
}

/** The one section of the document: one-inch margins, everything else the library's defaults. */
function manuscriptDocument(): Document {
  const margin = DOCX_PAGE_MARGIN;
  return new Document({
    sections: [{ properties: { page: { margin: { top: margin, bottom: margin, left: margin, right: margin } } }, children: [] }]
  });
}

const DOCUMENT_PART = 'word/document.xml';
const BODY_START = '<w:body>';

/** The library's word/document.xml of an empty body, cut where the body's paragraphs belong. */
async function bodyFrame(zip: JSZip): Promise<{ head: string; tail: string }> {
  const xml = (await zip.file(DOCUMENT_PART)?.async('string')) ?? '';
  const body = xml.indexOf(BODY_START);
  const section = xml.indexOf('<w:sectPr', body);
  if (body < 0 || section < 0) throw new Error('the docx library wrote a document.xml without a body and section');
  return { head: xml.slice(0, body + BODY_START.length), tail: xml.slice(section) };
}

/** The manuscript document of a book: title page, then each chapter on a new page. */
export async function buildDocx(title: string, metadata: ExportMetadata, chapters: ExportChapter[]): Promise<Blob> {
  // The library writes the package of the empty manuscript: every part, each compressed, and the
  // root element and section properties of word/document.xml around its empty body.
  const zip = await JSZip.loadAsync(await Packer.toArrayBuffer(manuscriptDocument()));
  const { head, tail } = await bodyFrame(zip);
  const out = new XmlBytes();
  out.append(XmlBytes.of(head));
  paragraph(out, PLAIN_PARAGRAPH);
  paragraph(out, PLAIN_PARAGRAPH);
  paragraph(out, CENTRED_PARAGRAPH, () => textRun(out, BOLD_TEXT_RUN, title));
  paragraph(out, CENTRED_PARAGRAPH, () => textRun(out, PLAIN_TEXT_RUN, metadata.author ?? 'Unknown'));
  for (const chapter of chapters) {
    paragraph(out, CENTRED_PARAGRAPH, () => {
      out.append(PAGE_BREAK_RUN);
      textRun(out, BOLD_TEXT_RUN, chapter.name);
    });
    paragraph(out, PLAIN_PARAGRAPH);
    editorStateToDocx(chapter.content, out);
  }
  out.append(XmlBytes.of(tail));
  // The other parts keep the library's compressed bytes; only the body part is compressed here,
  // at a faster level than the default: on a long book's repetitive markup level 3 takes about
  // half the time for a file about a fifth larger.
  zip.file(DOCUMENT_PART, out.bytes(), { createFolders: false });
  return zip.generateAsync({ type: 'blob', mimeType: DOCX_MIME_TYPE, compression: 'DEFLATE', compressionOptions: { level: 3 } });
}

/** Exports one book as DOCX through the save dialog; rejects with the failing step's error. */
export async function exportBookDocx(seriesSlug: string, bookSlug: string, metadata: ExportMetadata, title: string): Promise<void> {
  const chapters = await loadBookChapters(seriesSlug, bookSlug);
  const blob = await buildDocx(title, metadata, chapters);
  await saveBlobWithDialog(blob, proposedFileName(title, '.docx'));
}
