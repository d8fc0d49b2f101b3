import { svelte } from '@sveltejs/vite-plugin-svelte';
import { defineConfig } from 'vitest/config';

// Benchmarks print figures; they assert nothing about time.
export default defineConfig({
  // The data layer these import keeps its unsaved work in runes (.svelte.ts modules).
  plugins: [svelte()],
  test: {
    include: ['bench/**/*.perf.ts'],
    // Those drive the real window and run under their own configuration.
    exclude: ['bench/window/**'],
    environment: 'node',
    testTimeout: 600_000,
    hookTimeout: 120_000,
    fileParallelism: false,
    disableConsoleIntercept: true
  }
});
