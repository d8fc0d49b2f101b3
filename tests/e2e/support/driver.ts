import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { createServer } from 'node:net';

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

/**
 * Starts WebKitWebDriver on a free local port and waits until it answers. The applications it
 * starts inherit its environment, so their data (and log) go to `dataHome`; `env` adds to it.
 */
export async function startDriver(
  dataHome: string,
  env: NodeJS.ProcessEnv = {}
): Promise<{ port: number; driver: ChildProcess }> {
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
    env: { ...process.env, XDG_DATA_HOME: dataHome, NO_AT_BRIDGE: '1', ...env },
    stdio: ['ignore', 'ignore', 'inherit']
  });
  await waitForDriver(port, driver);
  return { port, driver };
}

/** The processes `pid` started that still run. */
function childrenOf(pid: number): number[] {
  try {
    return execFileSync('pgrep', ['-P', String(pid)], { encoding: 'utf8' }).trim().split('\n').map(Number);
  } catch {
    // pgrep answers 1 when there is none.
    return [];
  }
}

/**
 * Ends a driver of a test's own and the applications it started. An application whose session
 * never came up (the display refused it for a moment, and the session was asked for again) would
 * otherwise outlive the driver and keep its window on the screen for the test files after.
 */
export async function stopDriver(driver: ChildProcess): Promise<void> {
  const started = driver.pid === undefined ? [] : childrenOf(driver.pid);
  for (const pid of started.filter(isAlive)) process.kill(pid, 'SIGTERM');
  driver.kill('SIGTERM');
  const deadline = Date.now() + 10_000;
  while (started.some(isAlive) && Date.now() < deadline) {
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

function isAlive(pid: number): boolean {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}
