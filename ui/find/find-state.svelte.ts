/**
 * The find bar over the writing column: what is looked for, what the chapter holds of it, and
 * the actions of the bar's controls and keys. The editor side (`registerFind`) attaches itself
 * as the chapter's finder and reports back.
 */
import { NO_OPTIONS, queryProblem, type FindOptions, type FindQuery } from './query';

/** Where the current match should be once a chapter is searched: a match chosen in the workspace search. */
export interface MatchTarget {
  chapterKey: string;
  /** Index of the top-level block. */
  block: number;
  start: number;
}

/** What the editor side does for the bar. */
export interface ChapterFinder {
  /**
   * Searches the chapter shown for `query` (null: for nothing, which removes the highlights and
   * reports nothing).
   * The current match becomes `target` once its chapter is shown and holds it, else the first
   * match at or after the caret.
   */
  search(query: FindQuery | null, target?: MatchTarget): void;
  /** Makes the next (1) or previous (-1) match the current one, round the ends. */
  step(direction: 1 | -1): void;
  /** Replaces the current match and goes to the next; without one, goes to the next. */
  replaceCurrent(replacement: string): Promise<void>;
  /** Replaces every match as one undo step; answers how many. */
  replaceAll(replacement: string): Promise<number>;
  /** The first line of the text selected in the editor; empty when nothing is. */
  selectedText(): string;
  /** Removes the highlights and selects the current match in the text, which takes the focus. */
  close(): void;
  /** Gives the text the focus, with the editor's selection. */
  focusText(): void;
}

export interface FindStatus {
  count: number;
  /** The current match's place among them, from 0; -1 for none. */
  current: number;
  /** More matches than are counted. */
  capped: boolean;
  /** Why nothing was found: an expression that is not valid, or one that takes too long. */
  problem: string;
}

const NO_STATUS: FindStatus = { count: 0, current: -1, capped: false, problem: '' };

/** "3 of 17", "No matches"; nothing for an empty term or a problem. */
export function statusText(term: string, { count, current, capped, problem }: FindStatus): string {
  if (term === '' || problem !== '') return '';
  if (count === 0) return 'No matches';
  const total = `${count}${capped ? '+' : ''}`;
  return current >= 0 ? `${current + 1} of ${total}` : `${total} matches`;
}

export class FindState {
  open = $state(false);
  /** The replace row is shown. */
  replacing = $state(false);
  term = $state('');
  replacement = $state('');
  options: FindOptions = $state({ ...NO_OPTIONS });
  status: FindStatus = $state({ ...NO_STATUS });
  /** What the last replace did ("Replaced 17"); cleared by the next change of the term. */
  notice = $state('');
  /** Raised whenever the bar's field should take the focus and select its text. */
  focusRequest = $state(0);
  /** Why nothing may be replaced (the workspace takes no writes); empty when it may. */
  readonly replaceBlocked: () => string;
  #finder: ChapterFinder | null = null;

  constructor(replaceBlocked: () => string = () => '') {
    this.replaceBlocked = replaceBlocked;
  }

  get query(): FindQuery {
    return { term: this.term, ...this.options };
  }

  /** Lets `finder` serve the bar; answers the function that detaches it. */
  attach(finder: ChapterFinder): () => void {
    this.#finder = finder;
    if (this.open) this.#search();
    return () => {
      if (this.#finder === finder) this.#finder = null;
    };
  }

  /**
   * Ctrl+F and Ctrl+H: opens the bar (with the replace row for `replacing`), starting from the
   * text selected in the editor, and puts the focus in its field.
   */
  show(replacing: boolean): void {
    const selected = this.#finder?.selectedText() ?? '';
    this.replacing = replacing;
    this.focusRequest += 1;
    if (selected !== '' && selected !== this.term) {
      this.term = selected;
      this.notice = '';
    } else if (this.open) {
      return;
    }
    this.open = true;
    this.#search();
  }

  /** Opens the bar on `query`, with the current match at `target` once its chapter is shown. */
  showAt(query: FindQuery, target: MatchTarget): void {
    const { term, ...options } = query;
    this.term = term;
    this.options = options;
    this.notice = '';
    this.open = true;
    this.#search(target);
  }

  setTerm(term: string): void {
    this.term = term;
    this.notice = '';
    this.#search();
  }

  setOptions(options: FindOptions): void {
    this.options = options;
    this.notice = '';
    this.#search();
  }

  /** The first line of the text selected in the editor; empty when nothing is. */
  selectedText(): string {
    return this.#finder?.selectedText() ?? '';
  }

  /**
   * F3, Ctrl+G, Enter: the next match; with `back`, the previous. A closed bar opens on its last
   * term, or for one when there is none.
   */
  step(back = false): void {
    if (this.term === '') {
      this.show(false);
      return;
    }
    if (!this.open) {
      this.open = true;
      this.#search();
    }
    this.#finder?.step(back ? -1 : 1);
  }

  async replace(): Promise<void> {
    if (this.replaceBlocked() !== '') return;
    this.notice = '';
    await this.#finder?.replaceCurrent(this.replacement);
  }

  async replaceAll(): Promise<void> {
    if (this.replaceBlocked() !== '' || !this.#finder) return;
    const count = await this.#finder.replaceAll(this.replacement);
    this.notice = `Replaced ${count}`;
  }

  /** Escape: the bar closes, and the writing goes on at the current match. */
  close(): void {
    this.open = false;
    this.notice = '';
    this.status = { ...NO_STATUS };
    this.#finder?.close();
  }

  /** Puts the focus back into the text, where the editor's selection is. */
  focusText(): void {
    this.#finder?.focusText();
  }

  /** The editor side tells what the chapter holds of the term. */
  report(status: FindStatus): void {
    this.status = status;
  }

  #search(target?: MatchTarget): void {
    const query = this.query;
    const problem = queryProblem(query);
    if (problem !== null || query.term === '') {
      this.#finder?.search(null);
      this.status = { ...NO_STATUS, problem: problem ?? '' };
      return;
    }
    this.#finder?.search(query, target);
  }
}
