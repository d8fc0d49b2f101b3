import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';

// The Debian package that `make package` made: its contents, Debian's and AppStream's checkers,
// the installed binary started on the virtual screen, and an install and purge in a scratch root.
export default defineConfig({
  root: fileURLToPath(new URL('../..', import.meta.url)),
  test: {
    include: ['tests/package/**/*.test.ts'],
    environment: 'node',
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 90_000
  }
});
