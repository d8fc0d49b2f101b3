import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';

// Benchmarks in the real window, driven like the end-to-end tests. They print figures and assert
// nothing about time.
export default defineConfig({
  root: fileURLToPath(new URL('..', import.meta.url)),
  test: {
    include: ['bench/window/**/*.window.ts'],
    globalSetup: ['tests/e2e/support/global-setup.ts'],
    environment: 'node',
    fileParallelism: false,
    testTimeout: 900_000,
    hookTimeout: 180_000,
    disableConsoleIntercept: true
  }
});
