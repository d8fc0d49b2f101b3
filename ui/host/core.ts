/**
 * Script side of the host's command channel. The host injects `__QUOR_IPC__`
 * into the top frame only; every call goes through it.
 */

export type CommandArgs = Record<string, unknown>;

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
 * Calls a host command by name with a JSON argument object.
 * Resolves with the parsed answer; rejects with the host's error text (a string).
 * `parse` turns the answer's JSON text into a value; callers that must keep
 * integers beyond 2^53 exact pass their own.
 */
export async function invoke<T = unknown>(
  command: string,
  args: CommandArgs = {},
  parse: (json: string) => unknown = JSON.parse
): Promise<T> {
  let answer: string;
  try {
    answer = await channel().invoke(command, JSON.stringify(args));
  } catch (reason) {
    throw plainText(reason);
  }
  return parse(answer) as T;
}

/**
 * Calls a host command whose bytes travel raw, not as JSON: `headers` carry the arguments
 * (texts URI-encoded by the caller), `body` the bytes to send.
 * Resolves with the answer's bytes; rejects with the host's error text (a string).
 */
export async function invokeRaw(
  command: string,
  headers: Record<string, string>,
  body?: Uint8Array
): Promise<Uint8Array> {
  try {
    const host = channel();
    if (!host.invokeRaw) throw 'the host channel cannot send raw bytes';
    return new Uint8Array(await host.invokeRaw(command, headers, body));
  } catch (reason) {
    throw plainText(reason);
  }
}
