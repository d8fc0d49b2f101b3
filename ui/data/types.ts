/**
 * Types shared by the data layer and everything built on it (facade, editor, window, exporters).
 */

// ---- Values crossing the host command channel ----

/** One SQL value as a parameter: null, number, text, or a boolean (bound as 1 or 0); a BigInt is sent exactly. */
export type CommandValue = null | number | bigint | string | boolean;

/**
 * One cell as the host answers it: null, number (integer or finite real) or text (BLOBs as Base64);
 * an integer beyond 2^53 arrives as a BigInt rather than rounded.
 */
export type CellValue = null | number | bigint | string;

/** Rows of `db_query`: one array of cells per row, in column order, without column names. */
export type QueryRows = CellValue[][];

/** Arguments of `db_open`. */
export interface DbOpenArgs {
  path: string;
}

/** Arguments of `db_run` and `db_query`: one statement and its positional parameters. */
export interface SqlArgs {
  sql: string;
  params: CommandValue[];
}

/** Arguments of `db_probe`: the file to look at, and one query on it. */
export interface DbProbeArgs extends SqlArgs {
  path: string;
}

/** Arguments of `db_run_batch`: items run in order inside one transaction. */
export interface SqlBatchArgs {
  statements: string[];
}

// ---- Schema ----

/** One schema step: `statements` run as one batch, then the file's version becomes `version`. */
export interface Migration {
  version: number;
  description: string;
  statements: string[];
}

// ---- The outline ----

export interface ChapterSummary {
  name: string;
  slug: string;
}

export interface BookSummary {
  name: string;
  slug: string;
  /** In position order. */
  chapters: ChapterSummary[];
}

export interface SeriesSummary {
  name: string;
  slug: string;
  /** In position order. */
  books: BookSummary[];
}

/** The whole outline, read fresh after every change. `name` is "" when the file has no workspace row. */
export interface WorkspaceTree {
  name: string;
  /** In position order. */
  series: SeriesSummary[];
}

/** The three slugs that name one chapter, outermost first. Joined by "/" they form a `chapterKey`. */
export interface ChapterAddress {
  seriesSlug: string;
  bookSlug: string;
  chapterSlug: string;
}

// ---- Chapter content: the editor's serialised state ----

/** Block alignment; "" means none (the block follows the page). */
export type ElementFormat = '' | 'left' | 'center' | 'right' | 'justify' | 'start' | 'end';

/** Writing direction of a block. */
export type ElementDirection = 'ltr' | 'rtl' | null;

/** Keys every element node (root, paragraph, heading) carries. */
export interface ContentElementBase {
  direction: ElementDirection;
  format: ElementFormat;
  indent: number;
  version: 1;
}

export interface ContentRootNode extends ContentElementBase {
  type: 'root';
  children: ContentBlockNode[];
}

export interface ContentParagraphNode extends ContentElementBase {
  type: 'paragraph';
  children: ContentInlineNode[];
  /** Text format bits of the first text or tab child, else the paragraph's remembered format. */
  textFormat: number;
  textStyle: string;
}

export interface ContentHeadingNode extends ContentElementBase {
  type: 'heading';
  children: ContentInlineNode[];
  /** Written only for an empty heading whose remembered format is not 0. */
  textFormat?: number;
  /** Written only for an empty heading whose remembered style is not "". */
  textStyle?: string;
  tag: 'h1' | 'h2' | 'h3' | 'h4' | 'h5' | 'h6';
}

/** A text run. `format` holds the text format bits (1 bold, 2 italic, 4 strikethrough, 8 underline, ...). */
export interface ContentTextNode {
  detail: number;
  format: number;
  mode: 'normal' | 'token' | 'segmented';
  style: string;
  text: string;
  type: 'text';
  version: 1;
}

/** A tab: `text` is one U+0009, `detail` 2, `mode` "normal". */
export interface ContentTabNode {
  detail: number;
  format: number;
  mode: 'normal';
  style: string;
  text: string;
  type: 'tab';
  version: 1;
}

export interface ContentLineBreakNode {
  type: 'linebreak';
  version: 1;
}

export type ContentBlockNode = ContentParagraphNode | ContentHeadingNode;
export type ContentInlineNode = ContentTextNode | ContentTabNode | ContentLineBreakNode;
export type ContentNode = ContentRootNode | ContentBlockNode | ContentInlineNode;

/**
 * The stored form of a chapter's text, as parsed from its JSON: an object whose only key is `root`.
 * A chapter that was never saved stores the text null, which parses to null.
 */
export interface ChapterContent {
  root: ContentRootNode;
}

// ---- Chapters as the data layer hands them out ----

/** One chapter with its parsed content (null for a chapter never saved). */
export interface ChapterData {
  name: string;
  slug: string;
  content: ChapterContent | null;
}

/** One chapter of the whole workspace, addressed by its slugs, with its parsed content. */
export interface ChapterContentRow {
  seriesSlug: string;
  bookSlug: string;
  chapterSlug: string;
  content: ChapterContent | null;
}

/** One history snapshot as listed (lists are newest first). */
export interface HistoryEntry {
  id: number;
  /** UTC ISO 8601 with milliseconds, as stored. */
  savedAt: string;
  wordCount: number;
}
