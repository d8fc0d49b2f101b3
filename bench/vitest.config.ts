import { defineConfig } from 'vitest/config';

// Benchmarks print figures; they assert nothing about time.
export default defineConfig({
  test: {
    include: ['bench/**/*.perf.ts'],
    // The editor's and the page's window benchmarks run under their own configuration and driver.
    exclude: ['bench/window/**'],
    environment: 'node',
    testTimeout: 600_000,
    hookTimeout: 120_000,
    fileParallelism: false,
    disableConsoleIntercept: true
  }
});
