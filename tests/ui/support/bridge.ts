/**
 * Reaches the real host from node tests: spawns out/quor-bridge (the host's command handler
 * over stdin/stdout, one JSON object per line) and installs `window.__QUOR_IPC__` forwarding
 * to it, so `invoke` of ui/host/core.ts runs against the real commands and SQLite.
 */
import { spawn, type ChildProcessWithoutNullStreams } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { createInterface } from 'node:readline';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

// A path join rather than `new URL(..., import.meta.url)`, which the bundler rewrites for the
// browser-like test environment.
export const bridgeBinary = join(dirname(fileURLToPath(import.meta.url)), '../../../out/quor-bridge');

export interface Bridge {
  /** Sends one command; resolves with the answer's JSON text exactly as the host wrote it. */
  invoke(command: string, argsJson: string): Promise<string>;
  /** Sends one command the way the window sends raw bodies; resolves with the answer's bytes. */
  invokeRaw(command: string, headers: Record<string, string>, body?: Uint8Array): Promise<ArrayBuffer>;
  /** Removes `window.__QUOR_IPC__` and ends the bridge; pending calls reject. */
  stop(): Promise<void>;
  /** The bridge's process id. */
  readonly pid: number;
}

export interface BridgeOptions {
  /** Folder of the bridge's log file (its db_open lines); default: a folder in the temp dir. */
  logDir?: string;
  /**
   * The per-user data folder ($XDG_DATA_HOME) the host keeps backups in; default: a folder of the
   * bridge's own, removed when it stops, so that no test writes into the user's home.
   */
  dataHome?: string;
}

interface Pending {
  resolve: (json: string) => void;
  /** A raw answer's bytes, Base64-encoded by the bridge. */
  resolveBytes?: (base64: string) => void;
  reject: (reason: Error) => void;
}

// The bridge writes {"id":N,"ok":...} with the value's text untouched; cutting it out keeps
// integers beyond 2^53 exact for the caller's own parse.
const OK_LINE = /^\{"id":(\d+),"ok":([\s\S]*)\}$/;

/** Starts a bridge and installs it as the page's host channel. Rejects when out/quor-bridge is missing. */
export async function startBridge(options: BridgeOptions = {}): Promise<Bridge> {
  if (!existsSync(bridgeBinary)) {
    throw new Error(`${bridgeBinary} is missing: build the host first (make host)`);
  }
  const env = { ...process.env };
  if (options.logDir) env.QUOR_BRIDGE_LOG_DIR = options.logDir;
  const ownDataHome = options.dataHome === undefined ? mkdtempSync(join(tmpdir(), 'quor-bridge-data-')) : undefined;
  env.XDG_DATA_HOME = options.dataHome ?? ownDataHome;
  const child: ChildProcessWithoutNullStreams = spawn(bridgeBinary, [], { env, stdio: ['pipe', 'pipe', 'pipe'] });
  const pending = new Map<number, Pending>();
  let nextId = 1;
  let ended: Error | undefined;
  let stderr = '';

  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (chunk: string) => (stderr += chunk));

  const lines = createInterface({ input: child.stdout, crlfDelay: Infinity });
  lines.on('line', (line) => {
    const ok = OK_LINE.exec(line);
    if (ok) {
      const id = Number(ok[1]);
      pending.get(id)?.resolve(ok[2]);
      pending.delete(id);
      return;
    }
    const answer = JSON.parse(line) as { id: number | null; err?: string; bytes?: string };
    if (answer.id === null || !pending.has(answer.id)) {
      // The bridge could not read this request's id. It answers every line in turn, so the
      // answer belongs to the oldest call still waiting.
      const [oldest] = pending.keys();
      if (oldest === undefined) return;
      pending.get(oldest)!.reject(new Error(answer.err ?? `quor-bridge: an answer without an id: ${line}`));
      pending.delete(oldest);
      return;
    }
    if (answer.bytes !== undefined) {
      const call = pending.get(answer.id);
      if (call?.resolveBytes) call.resolveBytes(answer.bytes);
      else call?.reject(new Error('quor-bridge: raw bytes answered to a JSON command'));
    } else {
      pending.get(answer.id)?.reject(new Error(answer.err));
    }
    pending.delete(answer.id);
  });

  const failAll = (reason: Error) => {
    ended = reason;
    for (const call of pending.values()) call.reject(reason);
    pending.clear();
  };
  child.on('error', (error) => failAll(error));
  child.on('exit', (code, signal) =>
    failAll(new Error(`quor-bridge ended (code ${code}, signal ${signal})${stderr ? ': ' + stderr : ''}`))
  );

  const invoke = (command: string, argsJson: string): Promise<string> => {
    if (ended) return Promise.reject(ended);
    const id = nextId++;
    return new Promise<string>((resolve, reject) => {
      pending.set(id, { resolve, reject });
      child.stdin.write(`{"id":${id},"cmd":${JSON.stringify(command)},"args":${argsJson}}\n`);
    });
  };

  const invokeRaw = async (
    command: string,
    headers: Record<string, string>,
    body?: Uint8Array
  ): Promise<ArrayBuffer> => {
    if (ended) throw ended;
    const id = nextId++;
    const request = { id, cmd: command, headers, body: Buffer.from(body ?? new Uint8Array(0)).toString('base64') };
    return new Promise<ArrayBuffer>((resolve, reject) => {
      pending.set(id, {
        // As from the window: a JSON answer (null for a write) arrives as its text's bytes.
        resolve: (json) => resolve(new TextEncoder().encode(json).buffer as ArrayBuffer),
        resolveBytes: (base64) => {
          const bytes = Buffer.from(base64, 'base64');
          resolve(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) as ArrayBuffer);
        },
        reject
      });
      child.stdin.write(JSON.stringify(request) + '\n');
    });
  };

  const scope = globalThis as unknown as { window?: Record<string, unknown> };
  const madeWindow = scope.window === undefined;
  scope.window ??= {};
  scope.window.__QUOR_IPC__ = Object.freeze({ invoke, invokeRaw });

  const stop = async (): Promise<void> => {
    if (scope.window?.__QUOR_IPC__ && (scope.window.__QUOR_IPC__ as { invoke: unknown }).invoke === invoke) {
      delete scope.window.__QUOR_IPC__;
      if (madeWindow) delete scope.window;
    }
    if (!ended) {
      const exited = new Promise<void>((resolve) => child.once('exit', () => resolve()));
      child.stdin.end();
      await exited;
    }
    if (ownDataHome) rmSync(ownDataHome, { recursive: true, force: true });
  };

  return { invoke, invokeRaw, stop, pid: child.pid ?? 0 };
}
