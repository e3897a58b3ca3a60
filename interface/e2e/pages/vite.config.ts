// Screenshot-only pages, built apart from dist/ so they never ship, served under /e2e-pages/.
import { fileURLToPath } from 'node:url';
import { mergeConfig } from 'vite';
import shipped from '../../vite.config.ts';

export default mergeConfig(shipped, {
  base: '/e2e-pages/',
  build: {
    outDir: fileURLToPath(new URL('../../node_modules/.e2e-pages', import.meta.url)),
    rollupOptions: { input: { settings: fileURLToPath(new URL('settings.html', import.meta.url)) } },
  },
});
