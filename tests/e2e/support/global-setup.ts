import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { TestProject } from 'vitest/node';
import { removeFolder } from './folders';

declare module 'vitest' {
  export interface ProvidedContext {
    driverPort: number;
    driverPid: number;
    dataHome: string;
  }
}

function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const address = server.address();
      const port = typeof address === 'object' && address ? address.port : 0;
      server.close(() => resolve(port));
    });
  });
}

async function waitForDriver(port: number, driver: ChildProcess): Promise<void> {
  const deadline = Date.now() + 20_000;
  while (Date.now() < deadline) {
    if (driver.exitCode !== null) throw new Error(`WebKitWebDriver exited with ${driver.exitCode}`);
    try {
      const answer = await fetch(`http://127.0.0.1:${port}/status`);
      if (answer.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error('WebKitWebDriver did not start');
}

let driver: ChildProcess | undefined;
let dataHome = '';

export async function setup(project: TestProject) {
  if (!process.env.DISPLAY) throw new Error('end-to-end tests need a display: run them through `make test-e2e`');
  // The application inherits the driver's environment: its log goes to a folder of the run's own.
  dataHome = mkdtempSync(join(tmpdir(), 'quor-e2e-data-'));
  const port = await freePort();
  driver = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
    env: { ...process.env, XDG_DATA_HOME: dataHome, NO_AT_BRIDGE: '1' },
    stdio: ['ignore', 'ignore', 'inherit']
  });
  await waitForDriver(port, driver);
  project.provide('driverPort', port);
  project.provide('driverPid', driver.pid ?? 0);
  project.provide('dataHome', dataHome);
}

export async function teardown() {
  driver?.kill('SIGTERM');
  if (dataHome) await removeFolder(dataHome);
}
