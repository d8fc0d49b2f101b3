/** Reading DOCX files the way python-docx does, to compare two documents as a word processor's user would see them. */
import { expect } from 'vitest';
import { run, tools } from './tools';

// Everything python-docx makes of a document's text and layout, run by run, with each break's type.
const DOCX_FULL_READER = `
import docx, json, sys
from docx.oxml.ns import qn
def length(v):
    return None if v is None else int(v)
def fonts(r):
    rpr = r._r.rPr
    el = None if rpr is None else rpr.find(qn("w:rFonts"))
    return None if el is None else [el.get(qn("w:" + k)) for k in ("ascii", "hAnsi", "eastAsia", "cs")]
def read(path):
    d = docx.Document(path)
    paragraphs = []
    for p in d.paragraphs:
        f = p.paragraph_format
        paragraphs.append([
            p.style.name, None if p.alignment is None else int(p.alignment),
            length(f.first_line_indent), length(f.left_indent), length(f.right_indent),
            f.line_spacing, None if f.line_spacing_rule is None else int(f.line_spacing_rule),
            length(f.space_before), length(f.space_after), f.page_break_before, f.keep_together,
            [[r.text, [b.get(qn("w:type")) for b in r._r.findall(qn("w:br"))], r.bold, r.italic, r.underline,
              r.font.name, length(r.font.size), fonts(r), None if r.style is None else r.style.name] for r in p.runs],
        ])
    sections = [[length(s.page_width), length(s.page_height), int(s.orientation), length(s.top_margin), length(s.bottom_margin),
                 length(s.left_margin), length(s.right_margin), length(s.header_distance), length(s.footer_distance)] for s in d.sections]
    return {"paragraphs": paragraphs, "sections": sections, "tables": len(d.tables), "author": d.core_properties.author}
print(json.dumps([read(p) for p in sys.argv[1:]]))
`;

/** One document as python-docx reads it; each paragraph is a list of its layout and its runs. */
export interface FullRead {
  paragraphs: unknown[][];
  sections: unknown[];
}

/** Reads every file with python-docx (tools.pythonDocx must be there); fails on anything it writes to standard error. */
export function readDocxFully(paths: string[]): FullRead[] {
  const result = run(tools.pythonDocx![0], ['-c', DOCX_FULL_READER, ...paths], { timeout: 300_000 });
  expect(result.stderr).toBe('');
  return JSON.parse(result.stdout) as FullRead[];
}

/** Compares two reads paragraph by paragraph, so a failure names the first paragraph that differs. */
export function expectSameRead(ours: FullRead, library: FullRead): void {
  expect(ours.paragraphs.length).toBe(library.paragraphs.length);
  const at = ours.paragraphs.findIndex((p, i) => JSON.stringify(p) !== JSON.stringify(library.paragraphs[i]));
  expect(ours.paragraphs[at], `paragraph ${at}`).toEqual(library.paragraphs[at]);
  expect({ ...ours, paragraphs: [] }).toEqual({ ...library, paragraphs: [] });
}
