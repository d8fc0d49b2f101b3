import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { launchApp, repoRoot } from './support/app';
import { removeFolder } from './support/folders';

const binary = join(repoRoot, 'out', 'quor-tolvane');
const started: ChildProcess[] = [];
const folders: string[] = [];

function tempFolder(): string {
  const dir = mkdtempSync(join(tmpdir(), 'quor-start-'));
  folders.push(dir);
  return dir;
}

function start(dataHome: string, env: NodeJS.ProcessEnv = {}): ChildProcess {
  const child = spawn(binary, [], { env: { ...process.env, XDG_DATA_HOME: dataHome, ...env }, stdio: 'pipe' });
  started.push(child);
  return child;
}

function windowsTitled(title: string): number {
  // xwininfo fails when a window vanishes while it walks the tree: ask again.
  for (let attempt = 0; ; attempt += 1) {
    try {
      const tree = execFileSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
      return tree.split('\n').filter((line) => line.includes(`"${title}"`)).length;
    } catch (error) {
      if (attempt >= 20) throw error;
    }
  }
}

async function until(check: () => boolean, timeout = 15_000): Promise<void> {
  const deadline = Date.now() + timeout;
  while (!check()) {
    if (Date.now() > deadline) throw new Error('timed out');
    await new Promise((r) => setTimeout(r, 100));
  }
}

function exited(child: ChildProcess): Promise<number | null> {
  return new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) resolve(child.exitCode);
    else child.once('exit', (code) => resolve(code));
  });
}

afterEach(async () => {
  // Wait for each window to be gone before the next test counts windows or its folder goes.
  await Promise.all(
    started.splice(0).map((child) => {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      return exited(child);
    })
  );
  await until(() => windowsTitled('Quor Tolvane') === 0);
  for (const dir of folders.splice(0)) await removeFolder(dir);
});

describe('start-up', () => {
  it('starts a second, independent window and creates the log folder', async () => {
    const dataHome = tempFolder();
    const before = windowsTitled('Quor Tolvane');
    const first = start(dataHome);
    const second = start(dataHome);
    await until(() => windowsTitled('Quor Tolvane') === before + 2);
    expect(first.exitCode).toBeNull();
    expect(second.exitCode).toBeNull();
    const log = join(dataHome, 'com.kajru.quor-tolvane', 'logs', 'Quor Tolvane.log');
    expect(existsSync(log)).toBe(true);
    expect(readFileSync(log, 'utf8')).toContain('[INFO] web process sandbox on\n');
  });

  it('runs without the web processes\u2019 sandbox where bubblewrap cannot make its namespaces, and logs why', async () => {
    const dataHome = tempFolder();
    // A bubblewrap as a container without user namespaces has it.
    const bin = join(dataHome, 'bin');
    execFileSync('mkdir', ['-p', bin]);
    writeFileSync(join(bin, 'bwrap'), '#!/bin/sh\necho "bwrap: No permissions to create new namespace" >&2\nexit 1\n', { mode: 0o755 });
    const before = windowsTitled('Quor Tolvane');
    const child = start(dataHome, { PATH: `${bin}:${process.env.PATH}` });
    await until(() => windowsTitled('Quor Tolvane') === before + 1);
    expect(child.exitCode).toBeNull();
    const log = readFileSync(join(dataHome, 'com.kajru.quor-tolvane', 'logs', 'Quor Tolvane.log'), 'utf8');
    expect(log).toMatch(/\[INFO\] web process sandbox off: bwrap failed \(.*\): bwrap: No permissions to create new namespace\n/u);
  });

  it('ends the process when its window is closed', async () => {
    // Only this checkout's binary: other checkouts may run their own tests meanwhile.
    const automation = join(repoRoot, 'out', 'quor-tolvane-automation');
    const running = () =>
      Number(execFileSync('sh', ['-c', `pgrep -fcx '${automation}' || true`], { encoding: 'utf8' }));
    const before = running();
    const app = await launchApp();
    expect(running()).toBe(before + 1);
    // The process may end before the driver has passed on its answer to the close, so neither the
    // close nor the end of the session is awaited for longer than it takes the process to go.
    const briefly = (request: Promise<unknown>) =>
      Promise.race([request.catch(() => undefined), new Promise((r) => setTimeout(r, 2_000))]);
    const closing = briefly(app.closeWindow());
    await until(() => running() === before);
    await closing;
    await briefly(app.deleteSession());
  });

  it('ends with status 101 before any window when the log folder cannot be created', async () => {
    const dir = tempFolder();
    writeFileSync(join(dir, 'blocker'), 'a file where the data folder should be');
    const before = windowsTitled('Quor Tolvane');
    const child = start(join(dir, 'blocker'));
    let stderr = '';
    child.stderr?.on('data', (chunk) => (stderr += chunk));
    expect(await exited(child)).toBe(101);
    expect(stderr).toContain('cannot create log folder');
    expect(windowsTitled('Quor Tolvane')).toBe(before);
  });

  it('starts anew a log file that reached 40000 bytes', async () => {
    const dataHome = tempFolder();
    const logs = join(dataHome, 'com.kajru.quor-tolvane', 'logs');
    execFileSync('mkdir', ['-p', logs]);
    writeFileSync(join(logs, 'Quor Tolvane.log'), 'x'.repeat(40000));
    const before = windowsTitled('Quor Tolvane');
    start(dataHome);
    await until(() => windowsTitled('Quor Tolvane') === before + 1);
    // Begun anew with this run's records: none of the old file's bytes is left.
    const log = readFileSync(join(logs, 'Quor Tolvane.log'), 'utf8');
    expect(log.startsWith('[')).toBe(true);
    expect(log).not.toContain('xx');
  });
});
