import type { ChildProcess } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { TestProject } from 'vitest/node';
import { startDriver } from './driver';
import { removeFolder } from './folders';

declare module 'vitest' {
  export interface ProvidedContext {
    driverPort: number;
    driverPid: number;
    dataHome: string;
  }
}

let driver: ChildProcess | undefined;
let dataHome = '';

export async function setup(project: TestProject) {
  if (!process.env.DISPLAY) throw new Error('end-to-end tests need a display: run them through `make test-e2e`');
  // The application inherits the driver's environment: its log goes to a folder of the run's own.
  dataHome = mkdtempSync(join(tmpdir(), 'quor-e2e-data-'));
  const started = await startDriver(dataHome);
  driver = started.driver;
  const port = started.port;
  project.provide('driverPort', port);
  project.provide('driverPid', driver.pid ?? 0);
  project.provide('dataHome', dataHome);
}

export async function teardown() {
  driver?.kill('SIGTERM');
  if (dataHome) await removeFolder(dataHome);
}
