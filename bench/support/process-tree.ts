/** A process and every process it started, found through /proc, and the memory they hold together. */
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';

/** The processes `pid` started that still run. */
export function childrenOf(pid: number): number[] {
  return readdirSync(`/proc/${pid}/task`).flatMap((task) =>
    readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8').trim().split(/\s+/).filter(Boolean).map(Number)
  );
}

/** The process `parent` started from `binary`; throws when there is none. */
export function childRunning(parent: number, binary: string): number {
  const child = childrenOf(parent).find((pid) => readFileSync(`/proc/${pid}/cmdline`, 'utf8').startsWith(binary));
  if (child === undefined) throw new Error(`${binary} is not a child of process ${parent}`);
  return child;
}

/** `pid` and all its descendants; those that end meanwhile are left out. */
export function processTree(pid: number): number[] {
  const found: number[] = [];
  const pending = [pid];
  while (pending.length > 0) {
    const next = pending.pop()!;
    try {
      pending.push(...childrenOf(next));
      found.push(next);
    } catch {
      // Ended while we looked.
    }
  }
  return found;
}

/** The web process among those `host` started; in WebKit's sandbox it runs under bwrap, a grandchild. */
export function webProcessOf(host: number): number {
  const web = processTree(host).find((pid) => kindOf(pid) === 'web');
  if (web === undefined) throw new Error(`process ${host} has no web process`);
  return web;
}

export type ProcessKind = 'window' | 'web' | 'network';

/** Memory of a process tree in MiB: proportional set size, in all and by kind of process, and private memory. */
export interface TreeMemory {
  pss: number;
  /** Pages no other process maps: what the tree alone costs the system. */
  private: number;
  byKind: Record<ProcessKind, number>;
}

function kindOf(pid: number): ProcessKind {
  const name = readFileSync(`/proc/${pid}/comm`, 'utf8');
  return name.startsWith('WebKitWebProces') ? 'web' : name.startsWith('WebKitNetworkPr') ? 'network' : 'window';
}

/**
 * The tree's memory as the kernel accounts it (/proc/PID/smaps_rollup): each page shared with
 * other processes counts in the proportional set size for its share.
 */
export function treeMemory(pid: number): TreeMemory {
  const memory: TreeMemory = { pss: 0, private: 0, byKind: { window: 0, web: 0, network: 0 } };
  for (const each of processTree(pid)) {
    let rollup: string;
    try {
      rollup = readFileSync(`/proc/${each}/smaps_rollup`, 'utf8');
    } catch {
      continue;
    }
    const kib = (field: string) => Number(new RegExp(`^${field}:\\s+(\\d+) kB`, 'mu').exec(rollup)?.[1] ?? 0);
    const pss = kib('Pss') / 1024;
    memory.pss += pss;
    memory.private += (kib('Private_Clean') + kib('Private_Dirty')) / 1024;
    memory.byKind[kindOf(each)] += pss;
  }
  return memory;
}

/** Resident and peak resident memory of one process, in MiB. */
export interface ProcessMemory {
  rss: number;
  hwm: number;
}

export function processMemory(pid: number): ProcessMemory {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  const mib = (field: string) => Number(new RegExp(`${field}:\\s+(\\d+) kB`).exec(status)?.[1] ?? NaN) / 1024;
  return { rss: mib('VmRSS'), hwm: mib('VmHWM') };
}

/** Starts counting the process's peak resident size anew: writing 5 to clear_refs sets it to the current size. */
export function resetPeak(pid: number): void {
  writeFileSync(`/proc/${pid}/clear_refs`, '5');
}

/** Ends `pid` and every process it started, at once. */
export function killTree(pid: number): void {
  for (const each of processTree(pid).reverse()) {
    try {
      process.kill(each, 'SIGKILL');
    } catch {
      // Already gone.
    }
  }
}
