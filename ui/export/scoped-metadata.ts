/**
 * What the export metadata dialog needs around the scoped entries of one series or book: its
 * fields, the inherited placeholders, a read that tells an unreadable entry from an empty one,
 * and a delayed save that always lands under the scope its edits were made in.
 */
import { onBeforeWorkspaceSwitch } from '../data/workspace';
import { currentMetadataText, type ExportMetadata } from './metadata.svelte';

/** What applies to a field left empty, and where it comes from ("series" or "workspace"). */
export interface InheritedValue {
  value: string;
  source: string;
}

/** A scope's own values: the six fields, and any other keys the entry holds, kept as they are. */
export type ScopedValues = Record<string, unknown>;

export const SCOPED_METADATA_FIELDS: readonly { key: keyof ExportMetadata; label: string }[] = [
  { key: 'author', label: 'Author' },
  { key: 'publisher', label: 'Publisher' },
  { key: 'language', label: 'Language' },
  { key: 'description', label: 'Description' },
  { key: 'subject', label: 'Subject' },
  { key: 'rights', label: 'Rights' }
];

/** Quiet time after the last input before a scope's values are written. */
export const SCOPED_METADATA_SAVE_DELAY = 500;

/** The placeholder of a field: the inherited value and its source in parentheses, or nothing. */
export function inheritedPlaceholder(inherited: InheritedValue | undefined): string {
  if (!inherited || inherited.value === '') return '';
  return `${inherited.value} (${inherited.source})`;
}

/**
 * What a book's fields inherit: the series' own non-empty values, as the export lays them over
 * the workspace's, then `inherited` (the workspace's) for the rest.
 */
export function inheritedThroughSeries(
  series: ExportMetadata,
  inherited: Record<string, InheritedValue>
): Record<string, InheritedValue> {
  return Object.fromEntries(
    SCOPED_METADATA_FIELDS.map(({ key }) => {
      const own = series[key];
      return [key, typeof own === 'string' && own !== '' ? { value: own, source: 'series' } : inherited[key]];
    })
  );
}

function describe(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/**
 * The values stored under `key`, or those kept while their write fails (an empty object when
 * there is no entry), or the reason they cannot be used: an entry that is not a JSON object, or
 * whose fields are not texts, must not be shown as empty, since the next edit would then replace
 * it. Never rejects.
 */
export async function readScopedMetadata(key: string): Promise<{ values: ScopedValues } | { unreadable: string }> {
  let stored: string | null;
  let parsed: unknown;
  try {
    stored = await currentMetadataText(key);
    if (stored === null || stored === '') return { values: {} };
    parsed = JSON.parse(stored);
  } catch (error) {
    console.error('[export-metadata] loadScoped failed:', error);
    return { unreadable: describe(error) };
  }
  if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) {
    return { unreadable: 'the stored entry is not a JSON object' };
  }
  const values = parsed as ScopedValues;
  const wrong = SCOPED_METADATA_FIELDS.find(({ key }) => values[key] !== undefined && typeof values[key] !== 'string');
  if (wrong) return { unreadable: `the stored ${wrong.key} is not a text` };
  return { values };
}

/**
 * A trailing delayed save for the scopes of one dialog. `schedule` (re)starts the delay for the
 * scope's key and its values object; the write happens with the values that object holds when it
 * fires, under that key, also when the dialog has closed or moved on. A save still pending for
 * another scope is written at once, and so is a pending one before the workspace is switched.
 * `dispose` writes what is pending and stops following workspace switches.
 */
export function scopedDelayedSave(
  save: (key: string, values: ScopedValues) => Promise<void>,
  delay = SCOPED_METADATA_SAVE_DELAY
): { schedule(key: string, values: ScopedValues): void; flush(): void; dispose(): void } {
  let pending: { key: string; values: ScopedValues } | undefined;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const flush = (): void => {
    clearTimeout(timer);
    timer = undefined;
    if (!pending) return;
    const { key, values } = pending;
    pending = undefined;
    void save(key, values);
  };
  const stopFollowing = onBeforeWorkspaceSwitch(flush);
  return {
    schedule(key, values) {
      if (pending && pending.key !== key) flush();
      clearTimeout(timer);
      pending = { key, values };
      timer = setTimeout(flush, delay);
    },
    flush,
    dispose() {
      stopFollowing();
      flush();
    }
  };
}
