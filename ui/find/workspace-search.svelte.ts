/**
 * Find and replace across the workspace (or the current book): every match listed by series,
 * book and chapter, a result opened in the editor, and Replace in All. The chapters are read
 * once when the panel opens; a chapter being edited is searched as the editor holds it.
 */
import type { ChapterChange, ChapterSource } from '../data/chapter-texts';
import type { WorkspaceTree } from '../data/types';
import { workspaceApi } from '../data/workspace';
import type { ChapterEditorApi } from '../editor/session';
import type { FindState } from './find-state.svelte';
import { NO_OPTIONS, queryProblem, SearchTooLong, type FindOptions, type FindQuery } from './query';
import { SearchDropped, SearchRunner } from './runner';
import type { CorpusMatches } from './search';

export type SearchScope = 'workspace' | 'book';

/** One line of the result list. */
export type ResultRow =
  | { kind: 'book'; label: string }
  | { kind: 'chapter'; label: string; count: number }
  | { kind: 'match'; source: ChapterSource; block: number; start: number; end: number; text: string };

/** What the panel needs of the window. */
export interface SearchWindow {
  readonly tree: WorkspaceTree;
  readonly selectedSeriesSlug: string;
  readonly selectedBookSlug: string;
  readonly editorApi: ChapterEditorApi | undefined;
  /** Shows the chapter in the editor. */
  showChapter(seriesSlug: string, bookSlug: string, chapterSlug: string): void;
  /** Why nothing may be replaced; empty when it may. */
  replaceBlocked(): string;
  /** Keeps a copy of the workspace before a change of many chapters; rejects when it cannot. */
  beforeReplace?(): Promise<void>;
}

const plural = (count: number, one: string, many: string) => `${count} ${count === 1 ? one : many}`;

/** "42 matches in 9 chapters". */
export function matchesText(total: number, chapters: number, capped = false): string {
  const matches = capped ? `${total}+ matches` : plural(total, 'match', 'matches');
  return `${matches} in ${plural(chapters, 'chapter', 'chapters')}`;
}

/** The result list for `found` in `sources`, named from `tree`: a heading per book, a line per chapter, one per match. */
export function resultRows(found: CorpusMatches, sources: readonly ChapterSource[], tree: WorkspaceTree): ResultRow[] {
  const rows: ResultRow[] = [];
  let lastBook = '';
  for (const { chapter, matches, blocks } of found.chapters) {
    const source = sources[chapter];
    const series = tree.series.find((s) => s.slug === source.seriesSlug);
    const book = series?.books.find((b) => b.slug === source.bookSlug);
    const bookKey = `${source.seriesSlug}/${source.bookSlug}`;
    if (bookKey !== lastBook) {
      rows.push({ kind: 'book', label: `${series?.name ?? source.seriesSlug} \u203a ${book?.name ?? source.bookSlug}` });
      lastBook = bookKey;
    }
    const name = book?.chapters.find((c) => c.slug === source.chapterSlug)?.name ?? source.chapterSlug;
    rows.push({ kind: 'chapter', label: name, count: matches.length / 3 });
    for (let i = 0; i < matches.length; i += 3) {
      rows.push({ kind: 'match', source, block: matches[i], start: matches[i + 1], end: matches[i + 2], text: blocks[matches[i]] });
    }
  }
  return rows;
}

export class WorkspaceSearch {
  open = $state(false);
  term = $state('');
  replacement = $state('');
  options: FindOptions = $state({ ...NO_OPTIONS });
  scope: SearchScope = $state('workspace');
  rows: ResultRow[] = $state.raw([]);
  /** "42 matches in 9 chapters", "No matches"; empty before a search. */
  summary = $state('');
  problem = $state('');
  /** The question before Replace in All, with what it would write. */
  question: { text: string; changes: ChapterChange[]; done: string } | null = $state.raw(null);
  /** Replace in All is working out or writing its changes. */
  replacing = $state(false);
  notice = $state('');
  /** Raised whenever the panel's field should take the focus. */
  focusRequest = $state(0);

  readonly #window: SearchWindow;
  readonly #bar: FindState;
  readonly #runner = new SearchRunner();
  #sources: ChapterSource[] = [];
  #corpus: Promise<boolean> | null = null;
  #generation = 0;

  constructor(window: SearchWindow, bar: FindState) {
    this.#window = window;
    this.#bar = bar;
  }

  get query(): FindQuery {
    return { term: this.term, ...this.options };
  }

  /** Ctrl+Shift+F: opens the panel on the text selected in the editor, else the find bar's term. */
  show(selected: string): void {
    this.focusRequest += 1;
    if (this.open) return;
    if (selected !== '') this.term = selected;
    else if (this.term === '' && this.#bar.term !== '') {
      this.term = this.#bar.term;
      this.options = { ...this.#bar.options };
    }
    this.open = true;
    this.notice = '';
    this.#corpus = null;
    void this.search();
  }

  /** The panel closed: what it read is dropped. */
  closed(): void {
    this.open = false;
    this.question = null;
    this.#generation += 1;
    this.#corpus = null;
    this.#sources = [];
    this.#runner.dispose();
  }

  setTerm(term: string): void {
    this.term = term;
    void this.search();
  }

  setOptions(options: FindOptions): void {
    this.options = options;
    void this.search();
  }

  setScope(scope: SearchScope): void {
    if (scope === this.scope) return;
    this.scope = scope;
    this.#corpus = null;
    void this.search();
  }

  /** Lists the matches of the term; resolves once they are listed (or the search failed or was dropped). */
  async search(): Promise<void> {
    const generation = ++this.#generation;
    this.notice = '';
    const query = this.query;
    const problem = queryProblem(query);
    if (problem !== null || query.term === '') {
      this.#show(generation, [], '', problem ?? '');
      return;
    }
    if (!(await this.#readCorpus())) return;
    try {
      const found = await this.#runner.run({ kind: 'searchCorpus', query }, true);
      if (generation !== this.#generation) return;
      const summary = found.total === 0 ? 'No matches' : matchesText(found.total, found.chapters.length, found.capped);
      this.#show(generation, resultRows(found, this.#sources, this.#window.tree), summary, '');
    } catch (error) {
      this.#failed(generation, error);
    }
  }

  /** Opens the chapter of `row` with its match selected, and the find bar on the same term. */
  choose(row: ResultRow): void {
    if (row.kind !== 'match') return;
    const { seriesSlug, bookSlug, chapterSlug } = row.source;
    this.open = false;
    this.#window.showChapter(seriesSlug, bookSlug, chapterSlug);
    this.#bar.showAt(this.query, { chapterKey: `${seriesSlug}/${bookSlug}/${chapterSlug}`, block: row.block, start: row.start });
  }

  /** Replace in All: works out every change, then asks before anything is written. */
  async askReplaceAll(): Promise<void> {
    const query = this.query;
    if (this.#window.replaceBlocked() !== '' || query.term === '' || queryProblem(query) !== null || this.replacing) return;
    const generation = this.#generation;
    this.replacing = true;
    try {
      if (!(await this.#readCorpus())) return;
      const replaced = await this.#runner.run({ kind: 'replaceCorpus', query, replacement: this.replacement });
      if (generation !== this.#generation) return;
      if (replaced.length === 0) {
        this.notice = 'No matches';
        return;
      }
      const total = replaced.reduce((sum, chapter) => sum + chapter.count, 0);
      const what = matchesText(total, replaced.length);
      this.question = {
        text: `Replace ${what}?`,
        changes: replaced.map(({ chapter, content }) => ({ source: this.#sources[chapter], content })),
        done: `Replaced ${what}`
      };
    } catch (error) {
      this.#failed(generation, error);
    } finally {
      this.replacing = false;
    }
  }

  /** The user confirmed: every chapter changes in one transaction, its text before kept in its history. */
  async confirmReplaceAll(): Promise<void> {
    const question = this.question;
    this.question = null;
    if (!question) return;
    this.replacing = true;
    try {
      await this.#window.beforeReplace?.();
      await workspaceApi.replaceChapterTexts(question.changes);
      this.notice = question.done;
    } catch (error) {
      console.error('[workspace] replace in all failed:', error);
      this.notice = `${question.done}, but nothing could be saved yet: the new text is kept and saved as soon as the file takes it.`;
    } finally {
      this.replacing = false;
    }
    // The chapter shown is read anew: its text is the replaced one now, stored or kept.
    this.#window.editorApi?.reload();
    this.#corpus = null;
    const notice = this.notice;
    await this.search();
    this.notice = notice;
  }

  cancelReplaceAll(): void {
    this.question = null;
  }

  /** Reads the scope's chapters into the search worker once per opening (and scope); false when that failed. */
  #readCorpus(): Promise<boolean> {
    this.#corpus ??= (async () => {
      const book = this.scope === 'book' ? { seriesSlug: this.#window.selectedSeriesSlug, bookSlug: this.#window.selectedBookSlug } : undefined;
      const sources = await workspaceApi.loadChapterSources(book);
      const edited = this.#window.editorApi?.editedChapter();
      if (edited) {
        const shown = sources.find((s) => `${s.seriesSlug}/${s.bookSlug}/${s.chapterSlug}` === edited.key);
        if (shown) shown.content = JSON.stringify(edited.content);
      }
      this.#sources = sources;
      await this.#runner.setUp({ kind: 'corpus', contents: sources.map((source) => source.content) });
      return true;
    })().catch((error: unknown) => {
      if (!(error instanceof SearchDropped)) {
        console.error('[workspace] search failed:', error);
        this.problem = `The chapters could not be read: ${error instanceof Error ? error.message : String(error)}`;
      }
      this.#corpus = null;
      return false;
    });
    return this.#corpus;
  }

  #show(generation: number, rows: ResultRow[], summary: string, problem: string): void {
    if (generation !== this.#generation) return;
    this.rows = rows;
    this.summary = summary;
    this.problem = problem;
  }

  #failed(generation: number, error: unknown): void {
    if (error instanceof SearchDropped) return;
    if (!(error instanceof SearchTooLong)) console.error('[workspace] search failed:', error);
    this.#show(generation, [], '', error instanceof Error ? error.message : String(error));
  }
}
