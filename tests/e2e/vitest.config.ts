import { fileURLToPath } from 'node:url';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { defineConfig } from 'vitest/config';

// End-to-end tests drive the real window through WebKitWebDriver, one application at a time.
export default defineConfig({
  // The data layer these import keeps its unsaved work in runes (.svelte.ts modules).
  plugins: [svelte()],
  root: fileURLToPath(new URL('../..', import.meta.url)),
  test: {
    include: ['tests/e2e/**/*.e2e.test.ts'],
    globalSetup: ['tests/e2e/support/global-setup.ts'],
    environment: 'node',
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 90_000
  }
});
