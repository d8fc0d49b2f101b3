/**
 * The search worker: every search runs here, so an expression that runs away holds up no more
 * than this worker, which the page then ends (see runner.ts).
 */
import { SEARCH_TIME_LIMIT_MS, SearchTooLong } from './query';
import type { SearchReply, SearchRequest } from './runner';
import { Corpus, editTexts, searchTexts } from './search';

let corpus = new Corpus([]);

function answer(request: SearchRequest): unknown {
  const deadline = performance.now() + SEARCH_TIME_LIMIT_MS;
  switch (request.kind) {
    case 'texts':
      return searchTexts(request.texts, request.query, deadline);
    case 'textEdits':
      return editTexts(request.texts, request.query, request.replacement, deadline);
    case 'corpus':
      corpus = new Corpus(request.contents);
      return null;
    case 'searchCorpus':
      return corpus.search(request.query, deadline);
    case 'replaceCorpus':
      return corpus.replace(request.query, request.replacement, deadline);
  }
}

/** The buffers of the offsets in a result, which cross without a copy. */
function offsetBuffers(result: unknown): ArrayBuffer[] {
  if (typeof result !== 'object' || result === null) return [];
  const values = Object.values(result);
  const nested = (result as { chapters?: { matches: Int32Array }[] }).chapters?.map((chapter) => chapter.matches) ?? [];
  return [...values, ...nested].filter((value): value is Int32Array => value instanceof Int32Array).map((array) => array.buffer as ArrayBuffer);
}

self.onmessage = (event: MessageEvent<{ id: number; request: SearchRequest }>) => {
  const { id, request } = event.data;
  let reply: SearchReply;
  try {
    reply = { id, ok: true, result: answer(request) };
  } catch (error) {
    reply = { id, ok: false, error: error instanceof Error ? error.message : String(error), tooLong: error instanceof SearchTooLong };
  }
  (self as unknown as Worker).postMessage(reply, reply.ok ? offsetBuffers(reply.result) : []);
};
