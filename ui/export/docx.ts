import { AlignmentType, Document, LineRuleType, Packer, PageBreak, Paragraph, TextRun } from 'docx';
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
import { stripXmlForbidden } from './xml';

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

type Run = TextRun | PageBreak;

// The library drops C0 controls itself but passes U+FFFE, U+FFFF and the like,
// any of which makes word/document.xml unreadable.
function textRun(text: string, options: { bold?: boolean; italics?: boolean } = {}): TextRun {
  return new TextRun({ text: stripXmlForbidden(text), font: DOCX_FONT, size: DOCX_FONT_SIZE, ...options });
}

function blankParagraph(): Paragraph {
  return new Paragraph({ spacing: DOCX_SPACING, children: [] });
}

function centredParagraph(children: Run[]): Paragraph {
  return new Paragraph({ spacing: DOCX_SPACING, alignment: AlignmentType.CENTER, children });
}

/** The runs of one block: text runs with bold and italics from the format bits, and line breaks. */
export function blockToDocxRuns(block: ContentNode): TextRun[] {
  const runs: TextRun[] = [];
  for (const child of childrenOf(block)) {
    if (child.type === 'text') {
      const bits = formatBits(child);
      runs.push(textRun(leafText(child), { bold: (bits & FORMAT_BOLD) !== 0, italics: (bits & FORMAT_ITALIC) !== 0 }));
    } else if (child.type === 'linebreak') {
      runs.push(new TextRun({ break: 1, font: DOCX_FONT, size: DOCX_FONT_SIZE }));
    }
  }
  return runs;
}

/** A body paragraph: centred without indent for a centred block, otherwise left-aligned with the first-line indent. */
export function paragraphToDocx(block: ContentNode): Paragraph {
  const children = blockToDocxRuns(block);
  if (isCenteredBlock(block)) return centredParagraph(children);
  return new Paragraph({
    spacing: DOCX_SPACING,
    alignment: AlignmentType.LEFT,
    indent: { firstLine: DOCX_FIRST_LINE_INDENT },
    children
  });
}

/** A heading block as a plain paragraph: no style, alignment or indent of its own. */
export function headingToDocx(block: ContentNode): Paragraph {
  return new Paragraph({ spacing: DOCX_SPACING, children: blockToDocxRuns(block) });
}

/** The body paragraphs of one chapter; none for empty content. */
export function editorStateToDocx(content: unknown): Paragraph[] {
  const blocks = topLevelBlocks(content);
  if (!blocks) return [];
  const out: Paragraph[] = [];
  for (const block of blocks) {
    if (block.type === 'paragraph') out.push(paragraphToDocx(block));
    else if (block.type === 'heading') out.push(headingToDocx(block));
  }
  return out;
}

/** The manuscript document of a book: title page, then each chapter on a new page. */
export async function buildDocx(title: string, metadata: ExportMetadata, chapters: ExportChapter[]): Promise<Blob> {
  const children: Paragraph[] = [
    blankParagraph(),
    blankParagraph(),
    centredParagraph([textRun(title, { bold: true })]),
    centredParagraph([textRun(metadata.author ?? 'Unknown')])
  ];
  for (const chapter of chapters) {
    children.push(centredParagraph([new PageBreak(), textRun(chapter.name, { bold: true })]));
    children.push(blankParagraph());
    children.push(...editorStateToDocx(chapter.content));
  }
  const margin = DOCX_PAGE_MARGIN;
  const document = new Document({
    sections: [{ properties: { page: { margin: { top: margin, bottom: margin, left: margin, right: margin } } }, children }]
  });
  return Packer.toBlob(document);
}

/** Exports one book as DOCX through the save dialog; rejects with the failing step's error. */
export async function exportBookDocx(seriesSlug: string, bookSlug: string, metadata: ExportMetadata, title: string): Promise<void> {
  const chapters = await loadBookChapters(seriesSlug, bookSlug);
  const blob = await buildDocx(title, metadata, chapters);
  await saveBlobWithDialog(blob, proposedFileName(title, '.docx'));
}
