import adapter from '@sveltejs/adapter-static';
import { vitePreprocess } from '@sveltejs/vite-plugin-svelte';

/** @type {import('@sveltejs/kit').Config} */
const config = {
  preprocess: vitePreprocess(),
  kit: {
    // One page, rendered in the web view only: the static shell is the whole site.
    adapter: adapter({ pages: 'build', assets: 'build', fallback: 'index.html', strict: true }),
    files: {
      appTemplate: 'ui/app.html',
      assets: 'ui/static',
      lib: 'ui',
      routes: 'ui/window/routes',
      hooks: { client: 'ui/window/hooks.client', server: 'ui/window/hooks.server', universal: 'ui/window/hooks' }
    },
    alias: { $ui: 'ui' },
    output: { bundleStrategy: 'split' }
  }
};

export default config;
