import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';

// Benchmarks in the real window, driven through WebKitWebDriver like the end-to-end tests.
// They print figures; they assert nothing about time. Need a display (`make bench` gives one).
export default defineConfig({
  root: fileURLToPath(new URL('..', import.meta.url)),
  test: {
    include: ['bench/**/*.window.ts'],
    globalSetup: ['tests/e2e/support/global-setup.ts'],
    environment: 'node',
    fileParallelism: false,
    testTimeout: 900_000,
    hookTimeout: 120_000,
    disableConsoleIntercept: true
  }
});
