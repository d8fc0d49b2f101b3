/** Export and import: what the window calls, and the builders behind it. */
export {
  buildChapterXhtml,
  buildEpub,
  buildNavDocument,
  buildPackageDocument,
  CONTAINER_XML,
  editorStateToXhtml,
  EPUB_STYLESHEET,
  escapeXml,
  exportBookEpub,
  isCenteredBlock,
  modifiedTimestamp,
  type EpubBook
} from './epub';
export {
  blockToDocxRuns,
  buildDocx,
  DOCX_FIRST_LINE_INDENT,
  DOCX_FONT,
  DOCX_FONT_SIZE,
  DOCX_LINE_SPACING,
  DOCX_PAGE_MARGIN,
  DOCX_SPACING,
  editorStateToDocx,
  exportBookDocx,
  headingToDocx,
  paragraphToDocx
} from './docx';
export { buildWorkspaceZip, editorStateToPlainText, exportWorkspaceZip, type ChapterLookup } from './zip';
export {
  importEpub,
  importEpubInto,
  OPF_METADATA_NAMES,
  paragraphsToEditorState,
  parseChapterXhtml,
  parseContainer,
  parseOpf,
  prepareImportTarget,
  readChapters,
  readZipText,
  resolveHref,
  type ImportedChapter,
  type ImportedParagraph,
  type ManifestItem,
  type OpfPackage
} from './import-epub';
export { pickAndReadFile, saveBlobWithDialog } from './save';
export { proposedFileName } from './file-name';
