import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';
import preact from '@preact/preset-vite';
import { appIcon } from './build/app-icon.ts';

// The rules the page shares with the service, outside the page's folder.
const SHARED_RULES = fileURLToPath(new URL('../resources/veldane-api/contract.mjs', import.meta.url));

export default defineConfig({
  // The page shows the icon at 38 pixels: the 256-pixel rendering spares it decoding the full picture.
  plugins: [preact(), appIcon(new URL('../icons/128x128@2x.png', import.meta.url))],
  build: { outDir: 'dist', emptyOutDir: true },
  // The export reader's worker is started as a module.
  worker: { format: 'es' },
  server: { host: '127.0.0.1', port: 5173, strictPort: true, fs: { allow: ['.', SHARED_RULES] } },
  test: {
    include: ['test/**/*.test.ts', 'test/**/*.test.tsx'],
    environment: 'node',
    globalSetup: ['test/commandBundle.ts'],
  },
});
