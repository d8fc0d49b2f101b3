/**
 * The DOCX export as it was built before word/document.xml was written as text: one `docx`
 * library object per paragraph and run. Kept only as the yardstick the faster writer is
 * compared with through outside readers; nothing in the application uses it.
 */
import { AlignmentType, Document, Packer, PageBreak, Paragraph, TextRun } from 'docx';
import type { ExportChapter } from '../../../../ui/export/content';
import {
  childrenOf,
  formatBits,
  isCenteredBlock,
  leafText,
  topLevelBlocks,
  FORMAT_BOLD,
  FORMAT_ITALIC,
  type ContentNode
} from '../../../../ui/export/content';
import { DOCX_FIRST_LINE_INDENT, DOCX_FONT, DOCX_FONT_SIZE, DOCX_LINE_SPACING, DOCX_PAGE_MARGIN } from '../../../../ui/export/docx';
import type { ExportMetadata } from '../../../../ui/export/metadata.svelte';
import { stripXmlForbidden } from '../../../../ui/export/xml';

const spacing = { line: DOCX_LINE_SPACING, before: 0, after: 0, lineRule: 'auto' } as const;

function textRun(text: string, options: { bold?: boolean; italics?: boolean } = {}): TextRun {
  return new TextRun({ text: stripXmlForbidden(text), font: DOCX_FONT, size: DOCX_FONT_SIZE, ...options });
}

const blank = () => new Paragraph({ spacing, children: [] });
const centred = (children: (TextRun | PageBreak)[]) => new Paragraph({ spacing, alignment: AlignmentType.CENTER, children });

function runs(block: ContentNode): TextRun[] {
  const out: TextRun[] = [];
  for (const child of childrenOf(block)) {
    if (child.type === 'text') {
      const bits = formatBits(child);
      out.push(textRun(leafText(child), { bold: (bits & FORMAT_BOLD) !== 0, italics: (bits & FORMAT_ITALIC) !== 0 }));
    } else if (child.type === 'linebreak') {
      out.push(new TextRun({ break: 1, font: DOCX_FONT, size: DOCX_FONT_SIZE }));
    }
  }
  return out;
}

function body(content: unknown): Paragraph[] {
  const out: Paragraph[] = [];
  for (const block of topLevelBlocks(content) ?? []) {
    if (block.type === 'heading') out.push(new Paragraph({ spacing, children: runs(block) }));
    else if (block.type !== 'paragraph') continue;
    else if (isCenteredBlock(block)) out.push(centred(runs(block)));
    else out.push(new Paragraph({ spacing, alignment: AlignmentType.LEFT, indent: { firstLine: DOCX_FIRST_LINE_INDENT }, children: runs(block) }));
  }
  return out;
}

/** The book's manuscript document exactly as the library-object builder made it. */
export async function buildReferenceDocx(title: string, metadata: ExportMetadata, chapters: ExportChapter[]): Promise<Blob> {
  const children: Paragraph[] = [blank(), blank(), centred([textRun(title, { bold: true })]), centred([textRun(metadata.author ?? 'Unknown')])];
  for (const chapter of chapters) {
    children.push(centred([new PageBreak(), textRun(chapter.name, { bold: true })]), blank(), ...body(chapter.content));
  }
  const margin = DOCX_PAGE_MARGIN;
  const document = new Document({
    sections: [{ properties: { page: { margin: { top: margin, bottom: margin, left: margin, right: margin } } }, children }]
  });
  return Packer.toBlob(document);
}
