/**
 * The ranges, steps and choices the settings dialog offers, kept apart from its markup so that
 * the stepping rules can be checked on their own.
 */
import { DEFAULT_SETTINGS } from '../data/settings.svelte';
import type { ExportMetadata } from '../export/metadata.svelte';

export const FONT_SIZE_MIN = 12;
export const FONT_SIZE_MAX = 32;
export const INDENT_MIN = 0;
export const INDENT_MAX = 5;
export const INDENT_STEP = 0.5;

export type SettingsPage = 'editor' | 'general' | 'metadata' | 'backups' | 'about';

/** A stored value that is not a finite number (a hand-edited file) steps from the default. */
function finiteOr(value: unknown, fallback: number): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : fallback;
}

/** The font size the dialog shows and steps from. */
export function shownFontSize(stored: unknown): number {
  return finiteOr(stored, DEFAULT_SETTINGS.editorFontSize);
}

/** The indent the dialog shows and steps from. */
export function shownIndent(stored: unknown): number {
  return finiteOr(stored, DEFAULT_SETTINGS.editorIndentSize);
}

/** Whether the font size can move by `delta` (-1 or +1). */
export function canStepFontSize(stored: unknown, delta: -1 | 1): boolean {
  const size = shownFontSize(stored);
  return delta < 0 ? size > FONT_SIZE_MIN : size < FONT_SIZE_MAX;
}

/** The font size one step down or up, kept within 12 and 32. */
export function stepFontSize(stored: unknown, delta: -1 | 1): number {
  const size = shownFontSize(stored) + delta;
  return delta < 0 ? Math.max(FONT_SIZE_MIN, size) : Math.min(FONT_SIZE_MAX, size);
}

/** Whether the indent can move by one half step down (-1) or up (+1). */
export function canStepIndent(stored: unknown, delta: -1 | 1): boolean {
  const indent = shownIndent(stored);
  return delta < 0 ? indent > INDENT_MIN : indent < INDENT_MAX;
}

/** The indent half a step down or up, rounded to one decimal and then kept within 0 and 5. */
export function stepIndent(stored: unknown, delta: -1 | 1): number {
  const indent = Math.round((shownIndent(stored) + delta * INDENT_STEP) * 10) / 10;
  return delta < 0 ? Math.max(INDENT_MIN, indent) : Math.min(INDENT_MAX, indent);
}

/** How the indent reads: "Off" at exactly 0, else the factor ("1.5x") and the width ("(1.5em)"). */
export function indentLabel(stored: unknown): { off: true } | { off: false; factor: string; width: string } {
  const indent = shownIndent(stored);
  if (indent === 0) return { off: true };
  return { off: false, factor: `${indent}x`, width: `(${indent}em)` };
}

/** The auto-save choices in their order on screen. */
export const AUTO_SAVE_OPTIONS: readonly { label: string; value: number }[] = [
  { label: '0.5s', value: 500 },
  { label: '1s', value: 1000 },
  { label: '10s', value: 10000 },
  { label: '30s', value: 30000 },
  { label: '1m', value: 60000 },
  { label: '5m', value: 300000 },
  { label: 'Off', value: 0 }
];

/** The workspace-level export metadata fields in their order on screen. */
export const WORKSPACE_METADATA_FIELDS: readonly {
  label: string;
  id: string;
  placeholder: string;
  field: keyof ExportMetadata;
}[] = [
  { label: 'Author', id: 'ws-author', placeholder: 'Author name', field: 'author' },
  { label: 'Publisher', id: 'ws-publisher', placeholder: 'Publisher name', field: 'publisher' },
  { label: 'Language', id: 'ws-language', placeholder: 'en', field: 'language' },
  { label: 'Description', id: 'ws-description', placeholder: 'Book description', field: 'description' },
  { label: 'Subject', id: 'ws-subject', placeholder: 'Genre or subject', field: 'subject' },
  { label: 'Rights', id: 'ws-rights', placeholder: 'Copyright notice', field: 'rights' }
];
