/**
 * The query the host runs on each new backup to tell what it holds: its chapters and their words,
 * by the same count as the chapter history's.
 */
export const BACKUP_SUMMARY_SQL =
  'SELECT (SELECT count(*) FROM chapters), (SELECT coalesce(sum(content_word_count(content)), 0) FROM chapters)';
