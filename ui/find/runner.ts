/**
 * Runs searches in a worker, one at a time and in order. A search that takes longer than its time
 * limit (an expression that backtracks without end) ends the worker and fails with
 * `SearchTooLong`; a search the user no longer waits for can be dropped, ending the worker when
 * it is the one running and has run long. A new worker starts for the next search, given the
 * set-up first.
 */
import { SEARCH_TIME_LIMIT_MS, SearchTooLong, type FindQuery } from './query';
import type { CorpusMatches, ReplacedText, TextEdits, TextMatches } from './search';

/** What the worker is asked, and what each kind answers. */
export type SearchRequest =
  | { kind: 'texts'; texts: string[]; query: FindQuery }
  | { kind: 'textEdits'; texts: string[]; query: FindQuery; replacement: string }
  | { kind: 'corpus'; contents: string[] }
  | { kind: 'searchCorpus'; query: FindQuery }
  | { kind: 'replaceCorpus'; query: FindQuery; replacement: string };

interface Answers {
  texts: TextMatches;
  textEdits: TextEdits;
  corpus: null;
  searchCorpus: CorpusMatches;
  replaceCorpus: ReplacedText[];
}

export type SearchReply =
  | { id: number; ok: true; result: unknown }
  | { id: number; ok: false; error: string; tooLong: boolean };

/** The page ends a worker that has not answered this long after the time a search may take. */
const ANSWER_GRACE_MS = 1_000;
/**
 * A dropped search that has run this long is ended with its worker rather than waited for: it
 * may be running away. A shorter one finishes, as a new worker takes longer to start than it.
 */
const WORTH_ENDING_MS = 250;

/** The search was dropped for a newer one. */
export class SearchDropped extends Error {}

interface Job {
  id: number;
  request: SearchRequest;
  /** The set-up a new worker gets first: it has no time limit and cannot be dropped. */
  setup: boolean;
  resolve(result: unknown): void;
  reject(error: Error): void;
}

function newSearchWorker(): Worker {
  return new Worker(new URL('./search.worker.ts', import.meta.url), { type: 'module' });
}

export class SearchRunner {
  readonly #create: () => Worker;
  readonly #timeLimit: number;
  #worker: Worker | null = null;
  #setup: SearchRequest | null = null;
  #queue: Job[] = [];
  #running: Job | null = null;
  #timer: ReturnType<typeof setTimeout> | undefined;
  #runningSince = 0;
  #ids = 0;

  constructor(create: () => Worker = newSearchWorker, timeLimit = SEARCH_TIME_LIMIT_MS + ANSWER_GRACE_MS) {
    this.#create = create;
    this.#timeLimit = timeLimit;
  }

  /**
   * Makes `request` the set-up of every worker from now on (the corpus of a workspace search) and
   * gives it to the worker at once; resolves once the worker has taken it.
   */
  setUp(request: SearchRequest): Promise<void> {
    this.#setup = request;
    return this.#enqueue(request, true, false) as Promise<void>;
  }

  /**
   * Runs `request` after those queued before it; with `dropEarlier`, those still waiting, and the
   * one running if it has run long (not the set-up), fail with SearchDropped instead. Rejects with
   * SearchTooLong, or with the worker's error text (an expression that does not compile).
   */
  run<K extends SearchRequest['kind']>(request: Extract<SearchRequest, { kind: K }>, dropEarlier = false): Promise<Answers[K]> {
    return this.#enqueue(request, false, dropEarlier) as Promise<Answers[K]>;
  }

  /** Ends the worker; searches waiting or running fail with SearchDropped. */
  dispose(): void {
    this.#dropWaiting();
    if (this.#running) this.#endWorker(new SearchDropped());
    this.#setup = null;
  }

  #enqueue(request: SearchRequest, setup: boolean, dropEarlier: boolean): Promise<unknown> {
    if (dropEarlier) {
      this.#dropWaiting();
      const running = this.#running;
      if (running && !running.setup && performance.now() - this.#runningSince > WORTH_ENDING_MS) this.#endWorker(new SearchDropped());
    }
    return new Promise((resolve, reject) => {
      this.#queue.push({ id: ++this.#ids, request, setup, resolve, reject });
      this.#pump();
    });
  }

  #dropWaiting(): void {
    const dropped = this.#queue.filter((job) => !job.setup);
    this.#queue = this.#queue.filter((job) => job.setup);
    for (const job of dropped) job.reject(new SearchDropped());
  }

  #pump(): void {
    if (this.#running || this.#queue.length === 0) return;
    if (!this.#worker) this.#startWorker();
    const job = this.#queue.shift()!;
    this.#running = job;
    this.#runningSince = performance.now();
    if (!job.setup) this.#timer = setTimeout(() => this.#endWorker(new SearchTooLong()), this.#timeLimit);
    this.#worker!.postMessage({ id: job.id, request: job.request });
  }

  #startWorker(): void {
    const worker = this.#create();
    worker.onmessage = (event: MessageEvent<SearchReply>) => this.#finish(event.data);
    worker.onerror = (event) => {
      event.preventDefault();
      this.#endWorker(new Error(event.message || 'the search stopped'));
    };
    this.#worker = worker;
    // A set-up that is not already waiting goes first, so every search meets the same corpus.
    if (this.#setup && !this.#queue.some((job) => job.setup)) {
      this.#queue.unshift({ id: ++this.#ids, request: this.#setup, setup: true, resolve: ignore, reject: ignore });
    }
  }

  #finish(reply: SearchReply): void {
    const job = this.#running;
    if (!job || job.id !== reply.id) return;
    clearTimeout(this.#timer);
    this.#running = null;
    if (reply.ok) job.resolve(reply.result);
    else job.reject(reply.tooLong ? new SearchTooLong() : new Error(reply.error));
    this.#pump();
  }

  /** Ends the worker, failing the running search with `error`; the next search starts a new one. */
  #endWorker(error: Error): void {
    clearTimeout(this.#timer);
    this.#worker?.terminate();
    this.#worker = null;
    const job = this.#running;
    this.#running = null;
    job?.reject(error);
    this.#pump();
  }
}

function ignore(): void {}
