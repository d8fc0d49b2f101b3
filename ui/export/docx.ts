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
import { escapeXml } from './xml';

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

// word/document.xml is written as text: a long book has tens of thousands of runs that all
// share a handful of property sets, so each set is written out once here, in the element
// and attribute order the docx library uses, and every run only adds its text.
const SPACING_XML = `<w:spacing w:after="${DOCX_SPACING.after}" w:before="${DOCX_SPACING.before}" w:line="${DOCX_SPACING.line}" w:lineRule="${DOCX_SPACING.lineRule}"/>`;
const PLAIN_PARAGRAPH = `<w:p><w:pPr>${SPACING_XML}</w:pPr>`;
const CENTRED_PARAGRAPH = `<w:p><w:pPr>${SPACING_XML}<w:jc w:val="center"/></w:pPr>`;
const BODY_PARAGRAPH = `<w:p><w:pPr>${SPACING_XML}<w:ind w:firstLine="${DOCX_FIRST_LINE_INDENT}"/><w:jc w:val="left"/></w:pPr>`;
const PARAGRAPH_END = '</w:p>';

const FONT = escapeXml(DOCX_FONT);
const RUN_FONTS = `<w:rFonts w:ascii="${FONT}" w:cs="${FONT}" w:eastAsia="${FONT}" w:hAnsi="${FONT}"/>`;
const RUN_SIZE = `<w:sz w:val="${DOCX_FONT_SIZE}"/><w:szCs w:val="${DOCX_FONT_SIZE}"/>`;
const toggle = (name: 'b' | 'i', on: boolean | undefined) =>
  on === undefined ? '' : on ? `<w:${name}/><w:${name}Cs/>` : `<w:${name} w:val="false"/><w:${name}Cs w:val="false"/>`;
const runProperties = (bold?: boolean, italics?: boolean) => `<w:rPr>${RUN_FONTS}${toggle('b', bold)}${toggle('i', italics)}${RUN_SIZE}</w:rPr>`;

/** The run properties of block text by its bold and italic bits: both always given, on or off. */
const BLOCK_TEXT_PROPERTIES = [0, 1, 2, 3].map((bits) => runProperties((bits & FORMAT_BOLD) !== 0, (bits & FORMAT_ITALIC) !== 0));
const BOLD_PROPERTIES = runProperties(true);
const PLAIN_PROPERTIES = runProperties();
const LINE_BREAK_RUN = `<w:r>${PLAIN_PROPERTIES}<w:br/></w:r>`;
const PAGE_BREAK_RUN = '<w:r><w:br w:type="page"/></w:r>';

// escapeXml also drops U+FFFE, U+FFFF and unpaired surrogates, any of which makes the part unreadable.
const textRun = (properties: string, text: string) => `<w:r>${properties}<w:t xml:space="preserve">${escapeXml(text)}</w:t></w:r>`;

const BLANK_PARAGRAPH = PLAIN_PARAGRAPH + PARAGRAPH_END;
const centredParagraph = (runs: string) => CENTRED_PARAGRAPH + runs + PARAGRAPH_END;

/** The runs of one block as WordprocessingML text: text runs with bold and italics from the format bits, and line breaks. */
export function blockToDocxRuns(block: ContentNode): string {
  let runs = '';
  for (const child of childrenOf(block)) {
    if (child.type === 'text') {
      runs += textRun(BLOCK_TEXT_PROPERTIES[formatBits(child) & (FORMAT_BOLD | FORMAT_ITALIC)], leafText(child));
    } else if (child.type === 'linebreak') {
      runs += LINE_BREAK_RUN;
    }
  }
  return runs;
}

/** A body paragraph (`w:p`): centred without indent for a centred block, otherwise left-aligned with the first-line indent. */
export function paragraphToDocx(block: ContentNode): string {
  return (isCenteredBlock(block) ? CENTRED_PARAGRAPH : BODY_PARAGRAPH) + blockToDocxRuns(block) + PARAGRAPH_END;
}

/** A heading block as a plain paragraph (`w:p`): no style, alignment or indent of its own. */
export function headingToDocx(block: ContentNode): string {
  return PLAIN_PARAGRAPH + blockToDocxRuns(block) + PARAGRAPH_END;
}

/** The body paragraphs of one chapter, each a `w:p` element; none for empty content. */
export function editorStateToDocx(content: unknown): string[] {
  const out: string[] = [];
  for (const block of topLevelBlocks(content) ?? []) {
    if (block.type === 'paragraph') out.push(paragraphToDocx(block));
    else if (block.type === 'heading') out.push(headingToDocx(block));
  }
  return out;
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
let documentFrame: Promise<{ head: string; tail: string }> | undefined;

/**
 * What the library writes around the body of word/document.xml (the root element with its
 * namespaces, and the section properties with its page size and distances), read once from an
 * empty document it packs, so the text-written body sits in exactly the library's frame.
 */
function libraryDocumentFrame(): Promise<{ head: string; tail: string }> {
  documentFrame ??= (async () => {
    const zip = await JSZip.loadAsync(await Packer.toArrayBuffer(manuscriptDocument()));
    const xml = (await zip.file(DOCUMENT_PART)?.async('string')) ?? '';
    const body = xml.indexOf(BODY_START);
    const section = xml.indexOf('<w:sectPr', body);
    if (body < 0 || section < 0) throw new Error('the docx library wrote a document.xml without a body and section');
    return { head: xml.slice(0, body + BODY_START.length), tail: xml.slice(section) };
  })().catch((error: unknown) => {
    documentFrame = undefined;
    throw error;
  });
  return documentFrame;
}

/** The manuscript document of a book: title page, then each chapter on a new page. */
export async function buildDocx(title: string, metadata: ExportMetadata, chapters: ExportChapter[]): Promise<Blob> {
  const { head, tail } = await libraryDocumentFrame();
  const parts: string[] = [
    head,
    BLANK_PARAGRAPH,
    BLANK_PARAGRAPH,
    centredParagraph(textRun(BOLD_PROPERTIES, title)),
    centredParagraph(textRun(PLAIN_PROPERTIES, metadata.author ?? 'Unknown'))
  ];
  for (const chapter of chapters) {
    parts.push(centredParagraph(PAGE_BREAK_RUN + textRun(BOLD_PROPERTIES, chapter.name)), BLANK_PARAGRAPH);
    for (const paragraph of editorStateToDocx(chapter.content)) parts.push(paragraph);
  }
  parts.push(tail);
  // The library still writes and packs every other part of the package.
  return Packer.toBlob(manuscriptDocument(), false, [{ path: DOCUMENT_PART, data: parts.join('') }]);
}

/** Exports one book as DOCX through the save dialog; rejects with the failing step's error. */
export async function exportBookDocx(seriesSlug: string, bookSlug: string, metadata: ExportMetadata, title: string): Promise<void> {
  const chapters = await loadBookChapters(seriesSlug, bookSlug);
  const blob = await buildDocx(title, metadata, chapters);
  await saveBlobWithDialog(blob, proposedFileName(title, '.docx'));
}
