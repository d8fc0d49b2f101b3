/**
 * Find and replace across the workspace (or the current book): every match listed by series,
 * book and chapter, a result opened in the editor, and Replace in All. The chapters are read
 * once when the panel opens; a chapter being edited is searched as the editor holds it.
 */
import { backups } from '../backup/backups.svelte';
import { beforeReplacingInAll } from '../backup/texts';
import { loadChapterSources, replaceChapterTexts, type ChapterChange, type ChapterSource } from '../data/chapter-texts';
import type { ChapterContent, WorkspaceTree } from '../data/types';
import type { ChapterEditorApi } from '../editor/session';
import { contentBlockTexts } from './blocks';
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
}

const plural = (count: number, one: string, many: string) => `${count} ${count === 1 ? one : many}`;

/** "42 matches in 9 chapters". */
export function matchesText(total: number, chapters: number, capped = false): string {
  const matches = capped ? `${total}+ matches` : plural(total, 'match', 'matches');
  return `${matches} in ${plural(chapters, 'chapter', 'chapters')}`;
}

/**
 * The result list for `found` in `sources`, named from `tree`: a heading per book, a line per
 * chapter, one per match. Its lines are made when asked for: only those in view are drawn, of
 * what may be a hundred thousand.
 */
export class ResultLines {
  /** Per line: its chapter among `found.chapters`, and its match there (-1 the chapter's line, -2 the book's heading). */
  readonly #chapterOf: Int32Array;
  readonly #matchOf: Int32Array;
  /** The lines that hold a match, in order. */
  readonly matchLines: Int32Array;
  readonly #found: CorpusMatches;
  readonly #sources: readonly ChapterSource[];
  readonly #tree: WorkspaceTree;
  /** The block texts of the chapters shown so far, read from their stored text when first shown. */
  readonly #blockTexts = new Map<number, string[]>();

  constructor(found: CorpusMatches, sources: readonly ChapterSource[], tree: WorkspaceTree) {
    this.#found = found;
    this.#sources = sources;
    this.#tree = tree;
    const chapterOf: number[] = [];
    const matchOf: number[] = [];
    const matchLines: number[] = [];
    let lastBook = '';
    found.chapters.forEach(({ chapter, matches }, index) => {
      const { seriesSlug, bookSlug } = sources[chapter];
      if (`${seriesSlug}/${bookSlug}` !== lastBook) {
        chapterOf.push(index);
        matchOf.push(-2);
        lastBook = `${seriesSlug}/${bookSlug}`;
      }
      chapterOf.push(index);
      matchOf.push(-1);
      for (let match = 0; match < matches.length / 3; match += 1) {
        matchLines.push(chapterOf.length);
        chapterOf.push(index);
        matchOf.push(match);
      }
    });
    this.#chapterOf = Int32Array.from(chapterOf);
    this.#matchOf = Int32Array.from(matchOf);
    this.matchLines = Int32Array.from(matchLines);
  }

  get length(): number {
    return this.#chapterOf.length;
  }

  line(index: number): ResultRow {
    const { chapter, matches } = this.#found.chapters[this.#chapterOf[index]];
    const source = this.#sources[chapter];
    const series = this.#tree.series.find((s) => s.slug === source.seriesSlug);
    const book = series?.books.find((b) => b.slug === source.bookSlug);
    const match = this.#matchOf[index];
    if (match === -2) return { kind: 'book', label: `${series?.name ?? source.seriesSlug} \u203a ${book?.name ?? source.bookSlug}` };
    if (match === -1) {
      const name = book?.chapters.find((c) => c.slug === source.chapterSlug)?.name ?? source.chapterSlug;
      return { kind: 'chapter', label: name, count: matches.length / 3 };
    }
    const block = matches[match * 3];
    return { kind: 'match', source, block, start: matches[match * 3 + 1], end: matches[match * 3 + 2], text: this.#blocksOf(chapter)[block] ?? '' };
  }

  #blocksOf(chapter: number): string[] {
    let texts = this.#blockTexts.get(chapter);
    if (!texts) this.#blockTexts.set(chapter, (texts = contentBlockTexts(JSON.parse(this.#sources[chapter].content) as ChapterContent | null)));
    return texts;
  }
}

const NO_LINES = new ResultLines({ chapters: [], total: 0, capped: false }, [], { name: '', series: [] });

export class WorkspaceSearch {
  open = $state(false);
  term = $state('');
  replacement = $state('');
  options: FindOptions = $state({ ...NO_OPTIONS });
  scope: SearchScope = $state('workspace');
  lines: ResultLines = $state.raw(NO_LINES);
  /** "42 matches in 9 chapters", "No matches"; empty before a search. */
  summary = $state('');
  problem = $state('');
  /** The question before Replace in All, with what it would write. */
  question: { text: string; changes: ChapterChange[]; done: string; backupReason: string } | null = $state.raw(null);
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
    // The chapters are read while the user types the term.
    void this.#readCorpus();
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

  /**
   * Lists the matches of the term; resolves once they are listed (or the search failed or was
   * dropped). What the last replace did is said until then, or with `keepNotice` after it too.
   */
  async search(keepNotice = false): Promise<void> {
    const generation = ++this.#generation;
    if (!keepNotice) this.notice = '';
    const query = this.query;
    const problem = queryProblem(query);
    if (problem !== null || query.term === '') {
      this.#show(generation, NO_LINES, '', problem ?? '');
      return;
    }
    if (!(await this.#readCorpus())) return;
    try {
      const found = await this.#runner.run({ kind: 'searchCorpus', query }, true);
      if (generation !== this.#generation) return;
      const summary = found.total === 0 ? 'No matches' : matchesText(found.total, found.chapters.length, found.capped);
      this.#show(generation, new ResultLines(found, this.#sources, this.#window.tree), summary, '');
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
        done: `Replaced ${what}`,
        backupReason: beforeReplacingInAll(query.term, replaced.length)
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
    let stored = false;
    try {
      // The workspace as it was, before any chapter changes; a failed backup is said and does not hold the replace up.
      await backups.backUpBefore(question.backupReason);
      await replaceChapterTexts(question.changes);
      this.notice = question.done;
      stored = true;
    } catch (error) {
      console.error('[workspace] replace in all failed:', error);
      this.notice = `${question.done}, but nothing could be saved yet: the new text is kept and saved as soon as the file takes it.`;
    } finally {
      this.replacing = false;
    }
    // The chapter shown is read anew: its text is the replaced one now, stored or kept.
    this.#window.editorApi?.reload();
    // The search goes on over the new texts, without reading every chapter again.
    for (const { source, content } of question.changes) Object.assign(source, { content, stored });
    this.#corpus = this.#runner.setUp({ kind: 'corpus', contents: this.#sources.map((source) => source.content) }).then(
      () => true,
      () => false
    );
    void this.search(true);
  }

  cancelReplaceAll(): void {
    this.question = null;
  }

  /** The panel closed without a result chosen: the writing goes on where it was. */
  returnToText(): void {
    this.#bar.focusText();
  }

  /** Reads the scope's chapters into the search worker once per opening (and scope); false when that failed. */
  #readCorpus(): Promise<boolean> {
    this.#corpus ??= (async () => {
      const book = this.scope === 'book' ? { seriesSlug: this.#window.selectedSeriesSlug, bookSlug: this.#window.selectedBookSlug } : undefined;
      const sources = await loadChapterSources(book);
      const edited = this.#window.editorApi?.editedChapter();
      if (edited) {
        const shown = sources.find((s) => `${s.seriesSlug}/${s.bookSlug}/${s.chapterSlug}` === edited.key);
        if (shown) Object.assign(shown, { content: JSON.stringify(edited.content), stored: false });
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

  #show(generation: number, lines: ResultLines, summary: string, problem: string): void {
    if (generation !== this.#generation) return;
    this.lines = lines;
    this.summary = summary;
    this.problem = problem;
  }

  #failed(generation: number, error: unknown): void {
    if (error instanceof SearchDropped) return;
    if (!(error instanceof SearchTooLong)) console.error('[workspace] search failed:', error);
    this.#show(generation, NO_LINES, '', error instanceof Error ? error.message : String(error));
  }
}
