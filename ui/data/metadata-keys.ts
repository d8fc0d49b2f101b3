/** The metadata keys of export metadata: the workspace's, and those of one series or one book. */

/** The workspace level's metadata key; series and book keys extend it. */
export const EXPORT_METADATA_KEY = 'export-metadata';

/** The key of a series' own values. */
export function seriesMetadataKey(seriesSlug: string): string {
  return `${EXPORT_METADATA_KEY}:series:${seriesSlug}`;
}

/** The key of a book's own values. */
export function bookMetadataKey(seriesSlug: string, bookSlug: string): string {
  return `${EXPORT_METADATA_KEY}:book:${seriesSlug}/${bookSlug}`;
}
