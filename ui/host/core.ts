/**
 * Script side of the host's command channel. The host injects `__QUOR_IPC__`
 * into the top frame only; every call goes through it.
 */

import type { HostCommand, NoArgs, RawHostCommand } from './commands';
import { stringifyJsonExact } from './json';

interface HostChannel {
  /** Sends one command; resolves with the answer's JSON text, rejects with an Error carrying the host's text. */
  invoke(command: string, argsJson: string): Promise<string>;
  /**
   * Sends one command whose bytes travel raw: arguments in headers, `body` as the request body.
   * Resolves with the answer's bytes; rejects with the host's text.
   */
  invokeRaw?(command: string, headers: Record<string, string>, body?: Uint8Array): Promise<ArrayBuffer>;
}

declare global {
  interface Window {
    __QUOR_IPC__?: HostChannel;
  }
}

function channel(): HostChannel {
  const found = typeof window === 'undefined' ? undefined : window.__QUOR_IPC__;
  if (!found) throw 'the host command channel is not available';
  return found;
}

/** The plain text of a rejection: the host's error text, never an Error object. */
function plainText(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}

/**
 * Sends `command` with its argument object ({} for a command that takes none).
 * Resolves with the answer, read by the command's parser unless `parse` is given;
 * rejects with the host's error text (a string).
 */
export function invoke<Answer>(
  command: HostCommand<NoArgs, Answer>,
  args?: NoArgs,
  parse?: (json: string) => unknown
): Promise<Answer>;
export function invoke<Args extends object, Answer>(
  command: HostCommand<Args, Answer>,
  args: NoInfer<Args>,
  parse?: (json: string) => unknown
): Promise<Answer>;
export async function invoke<Args extends object, Answer>(
  command: HostCommand<Args, Answer>,
  args: Args | NoArgs = {},
  parse: (json: string) => unknown = command.parse
): Promise<Answer> {
  let answer: string;
  try {
    answer = await channel().invoke(command.name, stringifyJsonExact(args));
  } catch (reason) {
    throw plainText(reason);
  }
  return parse(answer) as Answer;
}

/**
 * Sends a command whose bytes travel raw: `headers` carry the arguments (texts URI-encoded by
 * the caller), `body` the bytes to send.
 * Resolves with the answer's bytes; rejects with the host's error text (a string).
 */
export async function invokeRaw<Headers extends Record<string, string>>(
  command: RawHostCommand<Headers>,
  headers: NoInfer<Headers>,
  body?: Uint8Array
): Promise<Uint8Array> {
  try {
    const host = channel();
    if (!host.invokeRaw) throw 'the host channel cannot send raw bytes';
    return new Uint8Array(await host.invokeRaw(command.name, headers, body));
  } catch (reason) {
    throw plainText(reason);
  }
}
