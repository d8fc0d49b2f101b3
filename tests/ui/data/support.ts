/**
 * Runs a test file's data-layer calls against the real host through the test bridge, records
 * every command the page sends, and hands out workspace paths in temporary folders.
 */
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll } from 'vitest';
import { startBridge } from '../support/bridge';

export interface SentCommand {
  command: string;
  args: Record<string, unknown>;
}

interface Channel {
  invoke(command: string, argsJson: string): Promise<string>;
  invokeRaw?(command: string, headers: Record<string, string>, body?: Uint8Array): Promise<ArrayBuffer>;
}

/** Commands sent since the last `clear`, in the order the page sent them. */
export class CommandLog {
  readonly sent: SentCommand[] = [];
  clear(): void {
    this.sent.length = 0;
  }
  /** Each command as "name" or "name: sql" with its params, for exact comparisons. */
  lines(): string[] {
    return this.sent.map(({ command, args }) => {
      if (typeof args.sql === 'string') return `${command}: ${args.sql} ${JSON.stringify(args.params)}`;
      if (Array.isArray(args.statements)) return `${command}: ${args.statements.length} statements`;
      return command;
    });
  }
}

/** Starts one host for the file (before all its tests) and stops it after them. */
export function useHost(): CommandLog {
  const log = new CommandLog();
  let bridge: Awaited<ReturnType<typeof startBridge>> | undefined;
  const folder = mkdtempSync(join(tmpdir(), 'quor-data-'));
  beforeAll(async () => {
    bridge = await startBridge();
    const host = (globalThis as { window: { __QUOR_IPC__: Channel } }).window;
    const inner = host.__QUOR_IPC__;
    host.__QUOR_IPC__ = {
      invoke(command, argsJson) {
        log.sent.push({ command, args: JSON.parse(argsJson) as Record<string, unknown> });
        return inner.invoke(command, argsJson);
      },
      invokeRaw(command, headers, body) {
        // Raw commands carry their arguments in headers; the path is URI-encoded there.
        const args: Record<string, unknown> = { ...headers };
        if (typeof headers.path === 'string') args.path = decodeURIComponent(headers.path);
        log.sent.push({ command, args });
        return inner.invokeRaw!(command, headers, body);
      }
    };
  });
  afterAll(async () => {
    await bridge?.stop();
    rmSync(folder, { recursive: true, force: true });
  });
  workspaceFolder = folder;
  return log;
}

let workspaceFolder = '';
let serial = 0;

/** A fresh path for a workspace file that does not exist yet. */
export function newWorkspacePath(label = 'workspace'): string {
  serial += 1;
  return join(workspaceFolder, `${label}-${serial}.quor`);
}

/** Resolves after `ms` milliseconds (keeps snapshot time stamps apart). */
export function pause(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

/** What a rejected promise rejected with. */
export async function rejection(promise: Promise<unknown>): Promise<unknown> {
  try {
    await promise;
  } catch (reason) {
    return reason;
  }
  throw new Error('expected a rejection, but the promise resolved');
}
