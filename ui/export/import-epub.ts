import JSZip from 'jszip';
import { addChapter, addSeries, createWorkspace, deleteChapter, loadWorkspaceTree, renameBook, renameWorkspace } from '../data/tree';
import { saveChapterContent, setMetadata } from '../data/chapters';
import type { ChapterContent, ContentParagraphNode, ContentRootNode, WorkspaceTree } from '../data/types';
import { beforeWorkspaceSwitch, setCurrentWorkspacePath, startReplacingWorkspace } from '../data/workspace';
import { save } from '../host/dialog';
import { pickAndReadFile } from './save';

/** One manifest entry of a package document; a missing attribute gives the empty text. */
export interface ManifestItem {
  id: string;
  href: string;
  mediaType: string;
}

/** What the import takes from a package document. */
export interface OpfPackage {
  /** Metadata name (the element's local name) to its trimmed text, in `OPF_METADATA_NAMES` order. */
  metadata: Map<string, string>;
  manifest: ManifestItem[];
  /** Item ids of the reading order. */
  spine: string[];
}

/** The text of one chapter document. */
export interface ImportedChapter {
  title: string;
  paragraphs: string[];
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

function declaredSize(entry: JSZip.JSZipObject): number {
  const size = (entry as unknown as { _data?: { uncompressedSize?: unknown } })._data?.uncompressedSize;
  return typeof size === 'number' ? size : 0;
}

function readLimited(entry: JSZip.JSZipObject): Promise<Uint8Array> {
  if (declaredSize(entry) > MAX_EPUB_ENTRY_BYTES) return Promise.reject(tooLarge(entry.name));
  return new Promise((resolve, reject) => {
    const chunks: Uint8Array[] = [];
    let total = 0;
    let stopped = false;
    // The stream is in the library but missing from its typings.
    const stream = (entry as unknown as { internalStream(type: 'uint8array'): JSZip.JSZipStreamHelper<Uint8Array> }).internalStream('uint8array');
    stream
      .on('data', (chunk: Uint8Array) => {
        if (stopped) return;
        total += chunk.length;
        if (total > MAX_EPUB_ENTRY_BYTES) {
          stopped = true;
          stream.pause();
          reject(tooLarge(entry.name));
          return;
        }
        chunks.push(chunk);
      })
      .on('error', (error: Error) => {
        stopped = true;
        reject(error);
      })
      .on('end', () => {
        if (stopped) return;
        const bytes = new Uint8Array(total);
        let at = 0;
        for (const chunk of chunks) {
          bytes.set(chunk, at);
          at += chunk.length;
        }
        resolve(bytes);
      })
      .resume();
  });
}

/** The entry's content as UTF-8 text, or null when the archive has no file of exactly that name. */
export async function readZipText(archive: JSZip, name: string): Promise<string | null> {
  const entry = fileEntry(archive, name);
  if (!entry) return null;
  return new TextDecoder('utf-8').decode(await readLimited(entry));
}

// Compared by local name, whatever the namespace or prefix; the wildcard
// namespace lookup is not available in every DOM implementation.
function elementsByLocalName(root: Document | Element, localName: string): Element[] {
  return Array.from(root.getElementsByTagName('*')).filter((el) => el.localName === localName);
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
      mediaType: item.getAttribute('media-type') ?? ''
    }))
  );
  const spine = elementsByLocalName(doc, 'spine').flatMap((s) =>
    childrenByLocalName(s, 'itemref')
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

function hasParseError(doc: Document): boolean {
  return elementsByLocalName(doc, 'parsererror').length > 0;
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
  let title = (elementsByLocalName(doc, 'title')[0]?.textContent ?? '').trim();
  const body = elementsByLocalName(doc, 'body')[0];
  if (!body) return { title, paragraphs: [] };
  const heading = Array.from(body.getElementsByTagName('*')).find((el) => /^h[123]$/.test(el.localName));
  const headingText = heading?.textContent?.trim() ?? '';
  if (headingText !== '') title = headingText;
  const paragraphs = Array.from(body.children)
    .filter((el) => /^(p|div|h[123])$/.test(el.localName))
    .map((el) => (el.textContent ?? '').trim())
    .filter((t) => t !== '');
  return { title, paragraphs };
}

/** Chapter content with one plain paragraph per non-empty text, each led by a tab. */
export function paragraphsToEditorState(texts: string[]): ChapterContent {
  const children = texts
    .map((t) => t.trim())
    .filter((t) => t !== '')
    .map(
      (text) =>
        ({
          type: 'paragraph',
          version: 1,
          direction: 'ltr',
          format: '',
          indent: 0,
          textFormat: 0,
          textStyle: '',
          children: [
            { type: 'tab', version: 1, text: '\t', detail: 2, format: 0, mode: 'normal', style: '' },
            { type: 'text', version: 1, detail: 0, format: 0, mode: 'normal', style: '', text }
          ]
        }) as ContentParagraphNode
    );
  const root = { type: 'root', version: 1, direction: 'ltr', format: '', indent: 0, children } as ContentRootNode;
  return { root };
}

/** Names the open workspace after the book, adds the creator's series and empties its book; answers where chapters go. */
export async function prepareImportTarget(pkg: OpfPackage): Promise<{ seriesSlug: string; bookSlug: string }> {
  const title = pkg.metadata.get('title') ?? 'Untitled';
  await renameWorkspace(title);
  for (const [name, text] of pkg.metadata) await setMetadata(name, text);
  const creator = pkg.metadata.get('creator') ?? 'Unknown Author';
  const afterAdd = await addSeries(creator);
  const added = afterAdd.series[afterAdd.series.length - 1];
  const seriesSlug = added.slug;
  if (added.books.length > 0) await renameBook(seriesSlug, added.books[0].slug, title);
  const tree = await loadWorkspaceTree();
  const book = tree.series.find((s) => s.slug === seriesSlug)?.books[0];
  const bookSlug = book?.slug ?? '';
  for (const chapter of book?.chapters ?? []) await deleteChapter(seriesSlug, bookSlug, chapter.slug);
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

/** Adds one chapter per readable HTML document of the reading order, in order. */
export async function importChapters(
  archive: JSZip,
  pkg: OpfPackage,
  packagePath: string,
  seriesSlug: string,
  bookSlug: string
): Promise<void> {
  const byId = manifestIndex(pkg);
  const base = baseFolder(packagePath);
  for (const [s, id] of pkg.spine.entries()) {
    const item = byId.get(id);
    if (!item || !item.mediaType.includes('html')) continue;
    const text = await readZipText(archive, resolveHref(base, item.href));
    if (!text) continue;
    const chapter = parseChapterXhtml(text);
    const name = chapter.title === '' ? `Chapter ${s + 1}` : chapter.title;
    const tree = await addChapter(seriesSlug, bookSlug, name);
    const book = tree.series.find((x) => x.slug === seriesSlug)?.books.find((b) => b.slug === bookSlug);
    const added = book?.chapters[book.chapters.length - 1];
    if (added) await saveChapterContent(seriesSlug, bookSlug, added.slug, paragraphsToEditorState(chapter.paragraphs));
  }
}

// Every entry the import will read, checked against the limit before the target is touched.
function checkDeclaredSizes(archive: JSZip, pkg: OpfPackage, packagePath: string): void {
  const byId = manifestIndex(pkg);
  const base = baseFolder(packagePath);
  for (const id of pkg.spine) {
    const item = byId.get(id);
    if (!item || !item.mediaType.includes('html')) continue;
    let name: string;
    try {
      name = resolveHref(base, item.href);
    } catch {
      continue; // reported in reading order, once the chapters before it are in
    }
    const entry = fileEntry(archive, name);
    if (entry && declaredSize(entry) > MAX_EPUB_ENTRY_BYTES) throw tooLarge(name);
  }
}

/**
 * Fills the workspace file at `target` from the EPUB's bytes. `onTargetOpened`
 * is called once the host's connection has moved to the target.
 */
export async function importEpubInto(bytes: Uint8Array, target: string, onTargetOpened?: () => void): Promise<void> {
  const archive = await JSZip.loadAsync(bytes);
  const container = await readZipText(archive, 'META-INF/container.xml');
  if (!container) throw new Error('META-INF/container.xml not found in EPUB');
  const packagePath = parseContainer(container);
  const opf = await readZipText(archive, packagePath);
  if (!opf) throw new Error(`OPF file '${packagePath}' not found in EPUB`);
  const pkg = parseOpf(opf);
  checkDeclaredSizes(archive, pkg, packagePath);
  beforeWorkspaceSwitch();
  try {
    await createWorkspace(target);
  } finally {
    // db_open closes the previous connection even when the target then fails.
    onTargetOpened?.();
  }
  const { seriesSlug, bookSlug } = await prepareImportTarget(pkg);
  await importChapters(archive, pkg, packagePath, seriesSlug, bookSlug);
}

/**
 * Imports an EPUB the user picks into a workspace file the user names, and
 * makes it the open workspace. Resolves to its tree, or null when a dialog is
 * cancelled; rejects with the failing step's error.
 */
export async function importEpub(): Promise<WorkspaceTree | null> {
  const bytes = await pickAndReadFile('.epub');
  if (bytes === null) return null;
  const target = await save({
    defaultPath: 'Imported.quor',
    filters: [{ name: 'Quor Workspace', extensions: ['quor'] }]
  });
  if (target === null) return null;
  const rollBack = await startReplacingWorkspace();
  try {
    await importEpubInto(bytes, target);
  } catch (error) {
    // The window still shows the previous workspace: give the connection back
    // to it, so that its edits cannot land in the half-filled target. Should
    // that fail too, no file is open and every write is refused.
    await rollBack();
    throw error;
  }
  setCurrentWorkspacePath(target);
  return loadWorkspaceTree();
}
