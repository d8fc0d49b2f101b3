/**
 * Runs a test file's data-layer calls against the real host through the test bridge, records
 * every command the page sends, and hands out workspace paths in temporary folders.
 */
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll } from 'vitest';
import { forgetUnsavedWork } from '../../../ui/data/unsaved-work.svelte';
import { workspaceApi } from '../../../ui/data/workspace';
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
  afterEach(() => {
    unlockAll();
    // Each test has a workspace of its own: what it could not save is not retried into the next.
    forgetUnsavedWork();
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

const locked: string[] = [];

/**
 * Makes `path` immutable (chattr +i) until `unlock`, or until the test ends (in a file that calls `useHost`). chattr needs root,
 * as the window's tests of failing saves do: answers false where it is not allowed.
 */
export function lock(path: string): boolean {
  try {
    execFileSync('chattr', ['+i', path], { stdio: 'ignore' });
  } catch {
    console.warn('SKIPPED: chattr +i needs root');
    return false;
  }
  locked.push(path);
  return true;
}

export function unlock(path: string): void {
  execFileSync('chattr', ['-i', path]);
  locked.splice(locked.indexOf(path), 1);
}

function unlockAll(): void {
  for (const path of locked.splice(0)) execFileSync('chattr', ['-i', path]);
}

/**
 * A new workspace, open, alone in a folder that is then made immutable: the file takes no write
 * (SQLite cannot make its journal beside it) until `unlock` of its folder. Null without root.
 */
export async function workspaceInLockedFolder(label: string): Promise<string | null> {
  const folder = newWorkspacePath(label).replace(/\.quor$/u, '');
  mkdirSync(folder);
  const path = join(folder, 'locked.quor');
  await workspaceApi.newWorkspace(path, 'Locked');
  return lock(folder) ? path : null;
}
