import { fileURLToPath } from 'node:url';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { defineConfig } from 'vitest/config';

// Benchmarks in the real window, driven as the end-to-end tests drive it; they print figures and
// assert nothing about time.
export default defineConfig({
  // The data layer these import keeps its unsaved work in runes (.svelte.ts modules).
  plugins: [svelte()],
  root: fileURLToPath(new URL('../..', import.meta.url)),
  test: {
    include: ['bench/window/**/*.perf.ts'],
    globalSetup: ['tests/e2e/support/global-setup.ts'],
    environment: 'node',
    fileParallelism: false,
    testTimeout: 900_000,
    hookTimeout: 300_000,
    disableConsoleIntercept: true
  }
});
