/**
 * The builds a benchmark measures: this checkout's, and with BEFORE_BUILD naming another checkout
 * built there with `make host` (today's main, for instance), that one's as well, taken in turn with
 * this one in the same run, so that load on the machine falls on both alike.
 */
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { type App, launchApp, repoRoot } from '../../tests/e2e/support/app';
import { startDriver } from '../../tests/e2e/support/driver';
import { removeFolder } from '../../tests/e2e/support/folders';
import { childRunning, killTree } from './process-tree';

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

/** The test build of a build in a window under a WebKitWebDriver of its own, which serves one session at a time. */
export interface OwnWindow {
  app: App;
  /** The application's process. */
  pid: number;
  close(): Promise<void>;
}

export async function openOwnWindow(build: Build): Promise<OwnWindow> {
  const dataHome = mkdtempSync(join(tmpdir(), 'quor-bench-window-'));
  const { port, driver } = await startDriver(dataHome);
  const binary = automationBinaryOf(build);
  const end = async () => {
    killTree(driver.pid!);
    await removeFolder(dataHome);
  };
  try {
    const app = await launchApp(port, 120_000, [], binary);
    return {
      app,
      pid: childRunning(driver.pid!, binary),
      close: async () => {
        await app.deleteSession().catch(() => undefined);
        await end();
      }
    };
  } catch (error) {
    await end();
    throw error;
  }
}
