/**
 * The builds a benchmark measures: this checkout's, and with BEFORE_BUILD naming another checkout
 * built there with `make host` (today's main, for instance), that one's as well, taken in turn with
 * this one in the same run, so that load on the machine falls on both alike.
 */
import { join, resolve } from 'node:path';
import { repoRoot } from '../../tests/e2e/support/app';

export interface Build {
  /** How the figures name it. */
  label: 'this build' | 'before';
  /** The checkout whose out/ holds its binaries. */
  root: string;
}

const thisBuild: Build = { label: 'this build', root: repoRoot };

/** This build, then the one BEFORE_BUILD names, if any. */
export function benchBuilds(): Build[] {
  const before = process.env.BEFORE_BUILD;
  return before ? [thisBuild, { label: 'before', root: resolve(before) }] : [thisBuild];
}

/** The build's test binary, which WebKitWebDriver drives. */
export function automationBinaryOf(build: Build): string {
  return join(build.root, 'out', 'quor-tolvane-automation');
}

/** One of the build's benchmark binaries (out/bench/). */
export function benchBinaryOf(build: Build, name: 'quor-startup-probe' | 'bare-webview'): string {
  return join(build.root, 'out', 'bench', name);
}

/** Figures of each build by label, gathered in turn. */
export type ByBuild<T> = Partial<Record<Build['label'], T>>;
