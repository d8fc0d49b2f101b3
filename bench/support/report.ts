/** Printing of benchmark figures: times, ratios and the window's memory, one labelled line each. */
import { readFileSync } from 'node:fs';
import { cpus } from 'node:os';
import { median } from '../scenarios/timing';
import type { ProcessMemory } from './process-tree';
import type { BenchWindow } from './window';

export function ms(value: number): string {
  return `${value.toFixed(value < 10 ? 1 : 0)} ms`;
}

export function ratio(ours: number, reference: number): string {
  return `${(ours / reference).toFixed(2)}x`;
}

/** A median with the range it came from, for example "312 ms (298-340)". */
export function spread(times: number[]): string {
  const digits = median(times) < 10 ? 1 : 0;
  return `${ms(median(times))} (${Math.min(...times).toFixed(digits)}-${Math.max(...times).toFixed(digits)})`;
}

/** How busy the machine is now: its load averages beside its processor count. */
export function machineLoad(): string {
  const [one, five] = readFileSync('/proc/loadavg', 'utf8').split(' ');
  return `load average ${one} (1 min), ${five} (5 min) on ${cpus().length} CPUs`;
}

export function reporter(area: string): (line: string) => void {
  return (line) => process.stdout.write(`[bench ${area}] ${line}\n`);
}

/** The resting size and the peak of both processes over the calls measured, for one line. */
export class PeakMemory {
  private rest: { host: ProcessMemory; web: ProcessMemory } | undefined;
  private peak = { host: 0, web: 0 };

  /** Runs `work` in the window, keeping the peaks the processes reached meanwhile. */
  async around<T>(window: BenchWindow, work: () => Promise<T>): Promise<T> {
    window.resetPeaks();
    const before = window.memory();
    this.rest ??= before;
    const result = await work();
    const after = window.memory();
    this.peak = { host: Math.max(this.peak.host, after.host.hwm), web: Math.max(this.peak.web, after.web.hwm) };
    return result;
  }

  /** Runs one scenario call in the window's page, keeping the peaks it reached. */
  measure<T>(window: BenchWindow, name: string, ...args: unknown[]): Promise<T> {
    return this.around(window, () => window.call<T>(name, ...args));
  }

  /** How far the peak of each process rose above its resting size, in MiB. */
  above(): { host: number; web: number } {
    if (!this.rest) return { host: NaN, web: NaN };
    return { host: Math.max(0, this.peak.host - this.rest.host.rss), web: Math.max(0, this.peak.web - this.rest.web.rss) };
  }

  toString(): string {
    if (!this.rest) return 'memory not measured';
    const part = (label: string, rest: ProcessMemory, peak: number) => {
      const above = Math.max(0, peak - rest.rss);
      return `${label} ${rest.rss.toFixed(0)} MiB at rest, peak ${peak.toFixed(0)} MiB (+${above.toFixed(0)})`;
    };
    return `${part('web process', this.rest.web, this.peak.web)}; ${part('host', this.rest.host, this.peak.host)}`;
  }
}

export type WindowRun = (bench: BenchWindow, memory: PeakMemory, round: number) => Promise<number[]>;

export interface RoundsStep {
  label: string;
  rounds: number;
  /** The outside program doing the same work, timed in milliseconds; its name goes into the ratios. */
  reference?: { name: string; run: (round: number) => number };
  node: (round: number) => Promise<number[]>;
  /** The same work in the window, in one or more ways by their labels; left out when the window is not measured. */
  window?: { bench: BenchWindow; runs: Record<string, WindowRun> };
}

/** What a step measured: node's times, and for each way in the window its times and memory. */
export interface RoundsResult {
  node: number[];
  window: Record<string, { times: number[]; memory: PeakMemory }>;
}

/**
 * Runs a step for every round, the reference, node and each way in the window in turn, so that
 * load on the machine falls on all of them alike; prints the median (and range) of each, the
 * ratios to the reference, and the window's memory over its calls. Answers what it measured.
 */
export async function measureRounds(report: (line: string) => void, step: RoundsStep): Promise<RoundsResult> {
  const windowRuns = Object.entries(step.window?.runs ?? {});
  const times = { reference: [] as number[], node: [] as number[], window: windowRuns.map(() => [] as number[]) };
  const memory = windowRuns.map(() => new PeakMemory());
  for (let round = 0; round < step.rounds; round += 1) {
    if (step.reference) times.reference.push(step.reference.run(round));
    times.node.push(...(await step.node(round)));
    for (const [i, [, run]] of windowRuns.entries()) times.window[i].push(...(await run(step.window!.bench, memory[i], round)));
  }
  const reference = step.reference ? median(times.reference) : null;
  const against = (ours: number[]) => (reference === null ? '' : `   ${ratio(median(ours), reference)} ${step.reference!.name}`);
  report(`${step.label}${reference === null ? '' : `   (${step.reference!.name} ${spread(times.reference)})`}`);
  report(`  node: ${spread(times.node)}${against(times.node)}`);
  for (const [i, [label]] of windowRuns.entries()) {
    report(`  window, ${label}: ${spread(times.window[i])}${against(times.window[i])}`);
    report(`    ${memory[i]}`);
  }
  return {
    node: times.node,
    window: Object.fromEntries(windowRuns.map(([label], i) => [label, { times: times.window[i], memory: memory[i] }]))
  };
}
