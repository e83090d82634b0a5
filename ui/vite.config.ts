import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';
import tailwindcss from '@tailwindcss/vite';

const PRELOAD_HELPER = '\0vite/preload-helper.js';

export default defineConfig({
  plugins: [
    tailwindcss(),
    {
      // Every dynamic import is wrapped in Vite's preload helper even with preloading off. The
      // page has one stylesheet and its chunks come from memory, so there is nothing to preload:
      // the wrapper only loads.
      name: 'load-without-preload',
      enforce: 'pre',
      resolveId: (id) => (id === PRELOAD_HELPER ? id : undefined),
      load: (id) => (id === PRELOAD_HELPER ? 'export const __vitePreload = (load) => load();' : undefined),
    },
    {
      // Icons drawn by the page's own small factory (components/icon.ts) instead of lucide's.
      name: 'icons-drawn-here',
      enforce: 'pre',
      resolveId: (id, importer) =>
        id === '../createLucideIcon.mjs' && importer?.includes('/lucide-preact/dist/esm/icons/')
          ? fileURLToPath(new URL('./components/icon.ts', import.meta.url))
          : undefined,
    },
    {
      // Lucide keys each path of an icon with six random characters, which no compression
      // shrinks; an icon's paths never change places, so they need no key.
      name: 'icons-without-keys',
      transform(code, id) {
        if (!id.includes('/lucide-preact/dist/esm/icons/')) return undefined;
        return { code: code.replace(/, key: "[^"]*"/g, ''), map: null };
      },
    },
  ],
  oxc: {
    jsx: { runtime: 'automatic', importSource: 'preact' },
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // The host serves exactly what the build produces: the first screen's script and stylesheet,
    // one script per domain of views (loaded on first visit), the logo.
    assetsInlineLimit: 0,
    // A domain's chunk fetches the shared chunks it imports itself: they come from memory, so
    // preloading them gains nothing and its helper would weigh on the first screen.
    modulePreload: false,
    target: 'es2022',
    rolldownOptions: {
      output: {
        // A domain's chunk is named after its folder rather than after its "index" file.
        chunkFileNames: (chunk) => {
          const domain = /\/views\/([^/]+)\/index\.ts$/.exec(chunk.facadeModuleId ?? '')?.[1];
          return `assets/${domain ?? '[name]'}-[hash].js`;
        },
      },
    },
  },
  test: {
    environment: 'happy-dom',
    // Through the build's plugins, so the tests draw icons as the page does.
    server: { deps: { inline: ['lucide-preact'] } },
    include: ['{client,store,components,frame,views,tools}/**/*.test.{ts,tsx}'],
  },
});
