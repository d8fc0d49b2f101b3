import JSZip from 'jszip';
import { setMetadataSteps } from '../data/chapters';
import {
  addSeriesSteps,
  appendChaptersSteps,
  deleteChapterSteps,
  loadWorkspaceTree,
  loadWorkspaceTreeSteps,
  renameBookSteps,
  renameWorkspaceSteps,
  type NewChapter
} from '../data/tree';
import type { ChapterContent, ContentInlineNode, ContentParagraphNode, ContentRootNode, WorkspaceTree } from '../data/types';
import { fillWorkspaceFile, setCurrentWorkspacePath } from '../data/workspace';
import { naming } from '../data/failure-texts';
import { save } from '../host/dialog';
import { readFile } from '../host/fs';
import { pickFile } from './save';

/** One manifest entry of a package document; a missing attribute gives the empty text. */
export interface ManifestItem {
  id: string;
  href: string;
  mediaType: string;
  /** The blank-separated `properties` attribute ("nav" marks the navigation document). */
  properties: string;
}

/** What the import takes from a package document. */
export interface OpfPackage {
  /** Metadata name (the element's local name) to its trimmed text, in `OPF_METADATA_NAMES` order. */
  metadata: Map<string, string>;
  manifest: ManifestItem[];
  /** Item ids of the reading order, without the items marked non-linear. */
  spine: string[];
}

/** One block of text: its lines, split where it has a line break; none of them starts or ends with white space. */
export type ImportedParagraph = string[];

/** The text of one chapter document. */
export interface ImportedChapter {
  title: string;
  paragraphs: ImportedParagraph[];
}

export const OPF_METADATA_NAMES = [
  'title',
  'creator',
  'language',
  'publisher',
  'description',
  'date',
  'identifier',
  'subject',
  'rights'
] as const;

/**
 * The most that one entry of an EPUB may hold once unpacked. The archive's
 * declared sizes are checked before anything is read, and the unpacking itself
 * stops at the limit, since a declared size can lie.
 */
export const MAX_EPUB_ENTRY_BYTES = 64 * 1024 * 1024;

function tooLarge(name: string): Error {
  return new Error(`EPUB entry '${name}' is larger than ${MAX_EPUB_ENTRY_BYTES} bytes and cannot be imported`);
}

function fileEntry(archive: JSZip, name: string): JSZip.JSZipObject | null {
  // `files` is a plain object: an own-property test keeps names such as "constructor" out.
  if (!Object.hasOwn(archive.files, name)) return null;
  const entry = archive.files[name];
  return entry.dir ? null : entry;
}

/** What the archive library keeps of a loaded entry: its compressed bytes and how to unpack them. */
interface LoadedEntryData {
  compressedContent?: Uint8Array;
  uncompressedSize?: unknown;
  compression?: { uncompressWorker(): UnpackWorker };
}

/** The library's own unpacking step (inflate, or a copy for stored entries), driven synchronously here. */
interface UnpackWorker {
  on(event: 'data', listener: (chunk: { data: Uint8Array }) => void): void;
  processChunk(chunk: { data: Uint8Array; meta: object }): void;
  end(): void;
}

function loadedData(entry: JSZip.JSZipObject): LoadedEntryData {
  return (entry as unknown as { _data?: LoadedEntryData })._data ?? {};
}

function declaredSize(entry: JSZip.JSZipObject): number {
  const size = loadedData(entry).uncompressedSize;
  return typeof size === 'number' ? size : 0;
}

function reason(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

function damaged(name: string, error: unknown): Error {
  return new Error(`EPUB entry '${name}' is damaged: ${reason(error)}`);
}

/**
 * The entry's bytes, unpacked in one go by the library's own inflater. Its asynchronous reading
 * waits a turn of the event loop for every step, which in the web view costs more than the
 * unpacking itself, chapter after chapter. Unpacking stops at the limit, since a declared size
 * can lie; data that unpacks to another size than declared is damaged.
 */
function unpack(entry: JSZip.JSZipObject): Uint8Array {
  const size = declaredSize(entry);
  if (size > MAX_EPUB_ENTRY_BYTES) throw tooLarge(entry.name);
  const { compressedContent, compression } = loadedData(entry);
  // The library keeps no compressed data for an entry it read as empty.
  if (!compressedContent || !compression) return new Uint8Array(0);
  const chunks: Uint8Array[] = [];
  let total = 0;
  try {
    const worker = compression.uncompressWorker();
    worker.on('data', ({ data }) => {
      total += data.length;
      if (total > MAX_EPUB_ENTRY_BYTES) throw tooLarge(entry.name);
      chunks.push(data);
    });
    worker.processChunk({ data: compressedContent, meta: {} });
    worker.end();
  } catch (error) {
    if (total > MAX_EPUB_ENTRY_BYTES) throw error;
    throw damaged(entry.name, error);
  }
  if (total !== size) throw damaged(entry.name, `it unpacks to ${total} bytes, not to the ${size} bytes the archive declares`);
  const bytes = new Uint8Array(total);
  let at = 0;
  for (const chunk of chunks) {
    bytes.set(chunk, at);
    at += chunk.length;
  }
  return bytes;
}

/**
 * The entry's content as UTF-8 text, or null when the archive has no file of exactly that name.
 * Rejects with a text that names the entry when it is too large or cannot be unpacked.
 */
export async function readZipText(archive: JSZip, name: string): Promise<string | null> {
  const entry = fileEntry(archive, name);
  if (!entry) return null;
  return new TextDecoder('utf-8').decode(unpack(entry));
}

// Compared by local name, whatever the namespace or prefix; the wildcard
// namespace lookup is not available in every DOM implementation.
function elementsByLocalName(root: Document | Element, localName: string): Element[] {
  return Array.from(root.getElementsByTagName('*')).filter((el) => el.localName === localName);
}

/**
 * The first element of that local name in document order. The lookup by name is the fast one;
 * only an element written with a prefix ("h:body") needs the look at every element.
 */
function firstByLocalName(root: Document | Element, localName: string): Element | undefined {
  const named = root.getElementsByTagName(localName)[0];
  if (named !== undefined) return named;
  const all = root.getElementsByTagName('*');
  for (let i = 0; i < all.length; i += 1) if (all[i].localName === localName) return all[i];
  return undefined;
}

function childrenByLocalName(parent: Element, localName: string): Element[] {
  return Array.from(parent.children).filter((el) => el.localName === localName);
}

function parseXml(text: string, type: DOMParserSupportedType): Document {
  return new DOMParser().parseFromString(text, type);
}

/** The path of the package document named by the first rootfile of a container file; throws when it is missing. */
export function parseContainer(text: string): string {
  const rootfile = elementsByLocalName(parseXml(text, 'application/xml'), 'rootfile')[0];
  if (!rootfile) throw new Error('rootfile not found in container.xml');
  const path = rootfile.getAttribute('full-path');
  if (!path) throw new Error('full-path attribute missing on rootfile');
  return path;
}

/** The metadata, manifest and reading order of a package document. */
export function parseOpf(text: string): OpfPackage {
  const doc = parseXml(text, 'application/xml');
  const metadata = new Map<string, string>();
  const metadataElement = elementsByLocalName(doc, 'metadata')[0];
  if (metadataElement) {
    for (const name of OPF_METADATA_NAMES) {
      const element =
        elementsByLocalName(metadataElement, name)[0] ?? elementsByLocalName(metadataElement, `dc:${name}`)[0];
      const value = element?.textContent?.trim() ?? '';
      if (element && value !== '') metadata.set(element.localName, value);
    }
  }
  const manifest = elementsByLocalName(doc, 'manifest').flatMap((m) =>
    childrenByLocalName(m, 'item').map((item) => ({
      id: item.getAttribute('id') ?? '',
      href: item.getAttribute('href') ?? '',
      mediaType: item.getAttribute('media-type') ?? '',
      properties: item.getAttribute('properties') ?? ''
    }))
  );
  // A non-linear item (notes, another language's copy) is reached from the text, not read in order.
  const spine = elementsByLocalName(doc, 'spine').flatMap((s) =>
    childrenByLocalName(s, 'itemref')
      .filter((ref) => ref.getAttribute('linear')?.trim() !== 'no')
      .map((ref) => ref.getAttribute('idref') ?? '')
      .filter((id) => id !== '')
  );
  return { metadata, manifest, spine };
}

/** The entry name of a manifest href: percent escapes decoded, joined to the base folder; throws on a malformed escape. */
export function resolveHref(base: string, href: string): string {
  const decoded = decodeURIComponent(href);
  return base === '' ? decoded : `${base}/${decoded}`;
}

// The parser writes its error element without a prefix.
function hasParseError(doc: Document): boolean {
  return doc.getElementsByTagName('parsererror').length > 0;
}

const ELEMENT_NODE = 1;
const TEXT_NODE = 3;
const CDATA_SECTION_NODE = 4;

// What an element is to the text: its start and end close a block of text, it is a line break,
// or (any other name) it is part of the running text around it. Names are looked up as written
// and in capitals, without lower-casing each one, which costs more than the rest of the walk.
const BLOCK_ELEMENTS = [
  'address', 'article', 'aside', 'blockquote', 'body', 'caption', 'dd', 'details', 'dialog', 'div', 'dl', 'dt',
  'fieldset', 'figcaption', 'figure', 'footer', 'form', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'header', 'hgroup',
  'hr', 'li', 'main', 'nav', 'ol', 'p', 'pre', 'section', 'summary', 'table', 'tbody', 'td', 'tfoot', 'th',
  'thead', 'tr', 'ul'
];
type ElementKind = 'block' | 'break';
const ELEMENT_KINDS = new Map<string, ElementKind>(
  [...BLOCK_ELEMENTS.map((name): [string, ElementKind] => [name, 'block']), ['br', 'break'] as [string, ElementKind]].flatMap(
    ([name, kind]): [string, ElementKind][] => [
      [name, kind],
      [name.toUpperCase(), kind]
    ]
  )
);
const TITLE_HEADINGS = new Set(['h1', 'h2', 'h3', 'H1', 'H2', 'H3']);

function kindOf(node: Node): ElementKind | undefined {
  return node.nodeType === ELEMENT_NODE ? ELEMENT_KINDS.get((node as Element).localName) : undefined;
}

const OPS_NAMESPACE = 'http://www.idpf.org/2007/ops';
const NAVIGATION_TYPES = new Set(['toc', 'landmarks', 'page-list']);

function hasToken(list: string | null, wanted: (token: string) => boolean): boolean {
  return list !== null && list.trim() !== '' && list.trim().toLowerCase().split(/\s+/).some(wanted);
}

/**
 * True for a navigation bar or table of contents inside a chapter document (a `nav`, a
 * documentation generator's `role="navigation"` bar, an `epub:type` table of contents,
 * landmarks or page list): its links and headings are no part of the chapter.
 */
function isNavigation(element: Element): boolean {
  if (element.localName === 'nav' || element.localName === 'NAV') return true;
  if (hasToken(element.getAttribute('role'), (token) => token === 'navigation')) return true;
  // The forgiving HTML parser keeps the prefixed name as it is written.
  const type = element.getAttributeNS(OPS_NAMESPACE, 'type') ?? element.getAttribute('epub:type');
  return hasToken(type, (token) => NAVIGATION_TYPES.has(token));
}

/** Lines trimmed at both ends, without the empty ones at the start and the end. */
function trimLines(lines: readonly string[]): string[] {
  const trimmed = lines.map((line) => line.trim());
  let first = 0;
  let last = trimmed.length;
  while (first < last && trimmed[first] === '') first += 1;
  while (last > first && trimmed[last - 1] === '') last -= 1;
  return trimmed.slice(first, last);
}

/**
 * Visits every node below `root` in document order, without recursion (a document read from a
 * file may nest deeper than the call stack allows): `enter` for each node, answering whether to
 * go into its children, and `leave` for each element once its children are done.
 */
function walkBelow(root: Node, enter: (node: Node) => boolean, leave: (element: Node) => void): void {
  let next: Node | null = root.firstChild;
  while (next !== null) {
    let node: Node = next;
    if (enter(node) && node.firstChild !== null) {
      next = node.firstChild;
      continue;
    }
    if (node.nodeType === ELEMENT_NODE) leave(node);
    while (node !== root && node.nextSibling === null) {
      node = node.parentNode!;
      if (node !== root) leave(node);
    }
    next = node === root ? null : node.nextSibling;
  }
}

function isText(node: Node): boolean {
  return node.nodeType === TEXT_NODE || node.nodeType === CDATA_SECTION_NODE;
}

/** The text of an element with a blank for each line break, trimmed. */
function textWithBreaks(element: Element): string {
  let text = '';
  walkBelow(
    element,
    (node) => {
      if (isText(node)) text += (node as CharacterData).data;
      else if (kindOf(node) === 'break') text += ' ';
      return true;
    },
    () => {}
  );
  return text.trim();
}

/**
 * Walks the body's block structure in document order: each run of text between the starts and
 * ends of block elements (a paragraph, a heading, a list item, a quote's paragraph, loose text of
 * a section or of the body itself) becomes one paragraph, split into lines at its line breaks.
 * Navigation is left out whole, and ends the text before it. Also answers the first h1, h2 or h3
 * met outside navigation.
 */
function readBlocks(body: Element): { paragraphs: ImportedParagraph[]; heading: Element | undefined } {
  const paragraphs: ImportedParagraph[] = [];
  let heading: Element | undefined;
  let lines = [''];
  const endBlock = () => {
    const kept = trimLines(lines);
    if (kept.length > 0) paragraphs.push(kept);
    lines = [''];
  };
  if (isNavigation(body)) return { paragraphs, heading };
  walkBelow(
    body,
    (node) => {
      if (isText(node)) {
        lines[lines.length - 1] += (node as CharacterData).data;
        return false;
      }
      const kind = kindOf(node);
      if (kind === 'break') {
        lines.push('');
        return false;
      }
      if (node.nodeType !== ELEMENT_NODE) return false;
      const element = node as Element;
      if (kind === 'block') endBlock();
      if (isNavigation(element)) {
        endBlock();
        return false;
      }
      if (heading === undefined && TITLE_HEADINGS.has(element.localName)) heading = element;
      return true;
    },
    (element) => {
      if (kindOf(element) === 'block') endBlock();
    }
  );
  endBlock();
  return { paragraphs, heading };
}

/**
 * The title and the text blocks of a chapter document. Only text is taken;
 * nothing of the document is inserted anywhere or run.
 */
export function parseChapterXhtml(text: string): ImportedChapter {
  let doc = parseXml(text, 'application/xhtml+xml');
  // A document that is not well-formed (an undeclared entity such as &nbsp; is
  // common) would keep only the text before the error; the forgiving HTML
  // parser reads all of it.
  if (hasParseError(doc)) doc = parseXml(text, 'text/html');
  let title = (firstByLocalName(doc, 'title')?.textContent ?? '').trim();
  const body = firstByLocalName(doc, 'body');
  if (!body) return { title, paragraphs: [] };
  const { paragraphs, heading } = readBlocks(body);
  const headingText = heading ? textWithBreaks(heading) : '';
  if (headingText !== '') title = headingText;
  return { title, paragraphs };
}

function paragraphNode(children: ContentInlineNode[]): ContentParagraphNode {
  return { type: 'paragraph', version: 1, direction: 'ltr', format: '', indent: 0, textFormat: 0, textStyle: '', children } as ContentParagraphNode;
}

function textNode(text: string): ContentInlineNode {
  return { type: 'text', version: 1, detail: 0, format: 0, mode: 'normal', style: '', text } as ContentInlineNode;
}

/**
 * Chapter content with one plain paragraph, led by a tab, per paragraph that has text: a text
 * is one line, a list of texts the lines between its line breaks. Without any text (a cover
 * page holding only a picture) the chapter is one empty paragraph, since the editor cannot
 * hold a chapter without blocks.
 */
export function paragraphsToEditorState(paragraphs: readonly (string | readonly string[])[]): ChapterContent {
  const children: ContentParagraphNode[] = [];
  for (const paragraph of paragraphs) {
    const lines = trimLines(typeof paragraph === 'string' ? [paragraph] : paragraph);
    if (lines.length === 0) continue;
    const inline: ContentInlineNode[] = [
      { type: 'tab', version: 1, text: '\t', detail: 2, format: 0, mode: 'normal', style: '' } as ContentInlineNode
    ];
    lines.forEach((line, i) => {
      if (i > 0) inline.push({ type: 'linebreak', version: 1 });
      if (line !== '') inline.push(textNode(line));
    });
    children.push(paragraphNode(inline));
  }
  if (children.length === 0) children.push(paragraphNode([]));
  const root = { type: 'root', version: 1, direction: 'ltr', format: '', indent: 0, children } as ContentRootNode;
  return { root };
}

/**
 * Names the open workspace after the book, adds the creator's series and empties its book;
 * answers where chapters go. Runs inside the data layer's queue (`fillWorkspaceFile`).
 */
export async function prepareImportTarget(pkg: OpfPackage): Promise<{ seriesSlug: string; bookSlug: string }> {
  const title = pkg.metadata.get('title') ?? 'Untitled';
  await renameWorkspaceSteps(title);
  for (const [name, text] of pkg.metadata) await setMetadataSteps(name, text);
  const creator = pkg.metadata.get('creator') ?? 'Unknown Author';
  const afterAdd = await addSeriesSteps(creator);
  const added = afterAdd.series[afterAdd.series.length - 1];
  const seriesSlug = added.slug;
  if (added.books.length > 0) await renameBookSteps(seriesSlug, added.books[0].slug, title);
  const tree = await loadWorkspaceTreeSteps();
  const book = tree.series.find((s) => s.slug === seriesSlug)?.books[0];
  const bookSlug = book?.slug ?? '';
  for (const chapter of book?.chapters ?? []) await deleteChapterSteps(seriesSlug, bookSlug, chapter.slug);
  return { seriesSlug, bookSlug };
}

function baseFolder(packagePath: string): string {
  const slash = packagePath.lastIndexOf('/');
  return slash < 0 ? '' : packagePath.slice(0, slash);
}

function manifestIndex(pkg: OpfPackage): Map<string, ManifestItem> {
  const byId = new Map<string, ManifestItem>();
  for (const item of pkg.manifest) byId.set(item.id, item);
  return byId;
}

function isNavigationDocument(item: ManifestItem): boolean {
  return item.properties.split(/\s+/).includes('nav');
}

/**
 * One chapter per readable HTML document of the reading order, in order, named by its title
 * or by its place in the spine. Rejects with a text that names the failing item or entry.
 */
export async function readChapters(archive: JSZip, pkg: OpfPackage, packagePath: string): Promise<NewChapter[]> {
  const byId = manifestIndex(pkg);
  const base = baseFolder(packagePath);
  const chapters: NewChapter[] = [];
  for (const [s, id] of pkg.spine.entries()) {
    const item = byId.get(id);
    if (!item || !item.mediaType.includes('html') || isNavigationDocument(item)) continue;
    let name: string;
    try {
      name = resolveHref(base, item.href);
    } catch (error) {
      throw new Error(`manifest item '${item.id}' has an href that is not a valid URI: '${item.href}' (${reason(error)})`);
    }
    const text = await readZipText(archive, name);
    if (!text) continue;
    let chapter: ImportedChapter;
    try {
      chapter = parseChapterXhtml(text);
    } catch (error) {
      throw new Error(`EPUB entry '${name}' cannot be read as a chapter document: ${reason(error)}`);
    }
    chapters.push({
      name: chapter.title === '' ? `Chapter ${s + 1}` : chapter.title,
      content: paragraphsToEditorState(chapter.paragraphs)
    });
  }
  return chapters;
}

/** The package document's path, the package and every chapter of an EPUB; rejects with a text that names what is wrong. */
async function readEpub(bytes: Uint8Array): Promise<{ pkg: OpfPackage; chapters: NewChapter[] }> {
  let archive: JSZip;
  try {
    archive = await JSZip.loadAsync(bytes);
  } catch (error) {
    throw new Error(`the file is not a readable EPUB (ZIP) archive: ${reason(error)}`);
  }
  const container = await readZipText(archive, 'META-INF/container.xml');
  if (!container) throw new Error('META-INF/container.xml not found in EPUB');
  const packagePath = parseContainer(container);
  const opf = await readZipText(archive, packagePath);
  if (!opf) throw new Error(`OPF file '${packagePath}' not found in EPUB`);
  const pkg = parseOpf(opf);
  return { pkg, chapters: await readChapters(archive, pkg, packagePath) };
}

/**
 * Fills the workspace file at `target` from the EPUB's bytes and leaves it the open workspace.
 * The whole book is read before anything is written, and the file is written through a staged
 * copy, so a failure leaves `target` as it was (absent, or the workspace it held) and the
 * workspace open before still open.
 */
export async function importEpubInto(bytes: Uint8Array, target: string): Promise<void> {
  const { pkg, chapters } = await readEpub(bytes);
  await fillWorkspaceFile(target, async () => {
    const { seriesSlug, bookSlug } = await prepareImportTarget(pkg);
    await appendChaptersSteps(seriesSlug, bookSlug, chapters);
  });
}

/**
 * Imports an EPUB the user picks into a workspace file the user names, and
 * makes it the open workspace. Resolves to its tree, or null when a dialog is
 * cancelled; rejects with a FileFailure that names the EPUB and holds the
 * failing step's error.
 */
export async function importEpub(): Promise<WorkspaceTree | null> {
  const source = await pickFile('.epub');
  if (source === null) return null;
  return naming('imported', source, async () => {
    const bytes = await readFile(source);
    const target = await save({
      defaultPath: 'Imported.quor',
      filters: [{ name: 'Quor Workspace', extensions: ['quor'] }]
    });
    if (target === null) return null;
    await importEpubInto(bytes, target);
    setCurrentWorkspacePath(target);
    return loadWorkspaceTree();
  });
}
