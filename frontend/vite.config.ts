import { defineConfig, type Plugin } from 'vite';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { staticIcons } from './staticIcons.ts';

// The faces the first screen sets its text in, asked for with the page rather
// than once the styles are applied: the text is then laid out and painted
// once, not again as each face arrives.
const FIRST_SCREEN_FONTS = /^assets\/(nunito-latin-(400|700|800)|fira-code-latin-(400|500))-normal-[\w-]+\.woff2$/;

function preloadFirstScreenFonts(): Plugin {
  return {
    name: 'preload-first-screen-fonts',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(_html, ctx) {
        return Object.keys(ctx.bundle ?? {})
          .filter((name) => FIRST_SCREEN_FONTS.test(name))
          .sort()
          .map((name) => ({
            tag: 'link',
            attrs: { rel: 'preload', href: `/${name}`, as: 'font', type: 'font/woff2', crossorigin: '' },
            injectTo: 'head' as const,
          }));
      },
    },
  };
}

// The built files a page that opens on an asset starts on while its own code
// is still on its way, named to its first script (index.html): the runtime
// chunk of each Spine line ("spine41-<hash>.js") and the page-image worker.
const RUNTIME_CHUNK = /^assets\/spine(38|40|41|42)-[\w-]+\.js$/;
const PAGE_WORKER = /^assets\/pageDecode\.worker-[\w-]+\.js$/;

function nameEarlyFiles(): Plugin {
  return {
    name: 'name-early-files',
    transformIndexHtml: {
      order: 'post',
      handler(html, ctx) {
        const early: { runtimes: Record<string, string>; pageWorker: string } = { runtimes: {}, pageWorker: '' };
        for (const name of Object.keys(ctx.bundle ?? {})) {
          const m = RUNTIME_CHUNK.exec(name);
          if (m) early.runtimes[`${m[1][0]}.${m[1][1]}`] = `/${name}`;
          if (PAGE_WORKER.test(name)) early.pageWorker = `/${name}`;
        }
        return html.replace('__ORVANE_EARLY_FILES__', JSON.stringify(early));
      },
    },
  };
}

export default defineConfig({
  plugins: [staticIcons(), svelte(), preloadFirstScreenFonts(), nameEarlyFiles()],
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 2048,
  },
  test: {
    include: ['tests/**/*.test.ts'],
    environment: 'node',
  },
});
