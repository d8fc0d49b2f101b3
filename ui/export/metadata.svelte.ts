/**
 * The bibliographic details of exported books, kept at three levels in the workspace file: the
 * workspace (held in `exportMetadataStore`), each series and each book (read at each use).
 */
import { EXPORT_METADATA_KEY, bookMetadataKey, seriesMetadataKey } from '../data/metadata-keys';
import { unsavedMetadataValue } from '../data/unsaved-work.svelte';
import { delayedWrite, workspaceApi } from '../data/workspace';

export { EXPORT_METADATA_KEY, bookMetadataKey, seriesMetadataKey } from '../data/metadata-keys';

export interface ExportMetadata {
  author?: string;
  publisher?: string;
  language?: string;
  description?: string;
  subject?: string;
  rights?: string;
}

export const DEFAULT_EXPORT_METADATA: Readonly<ExportMetadata> = Object.freeze({ language: 'en' });

/** Quiet time after the last input before the store is written. */
export const EXPORT_METADATA_SAVE_DELAY = 500;

/** The workspace level; the settings dialog binds its inputs to these fields. */
export const exportMetadataStore: ExportMetadata = $state({ ...DEFAULT_EXPORT_METADATA });

/** A copy of `values` without the fields that are absent or the empty text. */
export function nonEmptyFields(values: ExportMetadata): ExportMetadata {
  return Object.fromEntries(
    Object.entries(values).filter(([, value]) => value !== undefined && value !== '')
  ) as ExportMetadata;
}

function resetStore(): void {
  for (const key of Object.keys(exportMetadataStore)) delete exportMetadataStore[key as keyof ExportMetadata];
  Object.assign(exportMetadataStore, DEFAULT_EXPORT_METADATA);
}

/**
 * Makes the store hold the open workspace's values over the defaults, and nothing of the
 * workspace before. Never rejects: a failure is logged and leaves the defaults.
 */
export async function loadExportMetadata(): Promise<void> {
  resetStore();
  try {
    const stored = await workspaceApi.getMetadata(EXPORT_METADATA_KEY);
    if (stored === null || stored === '') return;
    const parsed: unknown = JSON.parse(stored);
    Object.assign(exportMetadataStore, parsed);
  } catch (error) {
    console.error('[export-metadata] load failed:', error);
  }
}

/** Writes the store into the open workspace. Never rejects; a failure is logged and the values kept. */
export async function saveExportMetadata(): Promise<void> {
  try {
    await workspaceApi.setMetadata(EXPORT_METADATA_KEY, JSON.stringify(exportMetadataStore));
  } catch (error) {
    console.error('[export-metadata] save failed:', error);
  }
}

/**
 * (Re)starts the delay after which the store is written. Inputs still waiting when another
 * workspace is opened are written first, into the one they were made in.
 */
export const scheduleExportMetadataSave: () => void = delayedWrite(saveExportMetadata, EXPORT_METADATA_SAVE_DELAY);

/**
 * The text under the metadata `key` as the user last set it: the one kept while its write fails,
 * else the one stored (null for none). Rejects with the data layer's error.
 */
export async function currentMetadataText(key: string): Promise<string | null> {
  const kept = unsavedMetadataValue(key);
  if (kept !== undefined) return kept;
  const stored = await workspaceApi.getMetadata(key);
  // A write queued before this read may have failed meanwhile: its value is the newer one.
  return unsavedMetadataValue(key) ?? stored;
}

/**
 * The object stored under `key`, or the one kept while its write fails; an empty object when
 * there is none, it is the empty text or not a JSON object, or on failure (logged). Never rejects.
 */
export async function loadScopedMetadata(key: string): Promise<ExportMetadata> {
  try {
    const stored = await currentMetadataText(key);
    if (stored === null || stored === '') return {};
    const parsed: unknown = JSON.parse(stored);
    if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return {};
    return parsed as ExportMetadata;
  } catch (error) {
    console.error('[export-metadata] loadScoped failed:', error);
    return {};
  }
}

/** Stores `values` under `key`, replacing what was there. Never rejects; a failure is logged and the values kept. */
export async function saveScopedMetadata(key: string, values: ExportMetadata): Promise<void> {
  try {
    await workspaceApi.setMetadata(key, JSON.stringify(values));
  } catch (error) {
    console.error('[export-metadata] saveScoped failed:', error);
  }
}

/**
 * The values that apply to one book: the defaults, then every field of the store (empty texts
 * included), then the series' and then the book's non-empty fields. Never rejects.
 */
export async function resolveExportMetadata(seriesSlug: string, bookSlug: string): Promise<ExportMetadata> {
  const series = await loadScopedMetadata(seriesMetadataKey(seriesSlug));
  const book = await loadScopedMetadata(bookMetadataKey(seriesSlug, bookSlug));
  return {
    ...DEFAULT_EXPORT_METADATA,
    ...exportMetadataStore,
    ...nonEmptyFields(series),
    ...nonEmptyFields(book)
  };
}
