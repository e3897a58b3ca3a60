import { defineConfig } from 'vitest/config';
import preact from '@preact/preset-vite';
import { appIcon } from './build/app-icon.ts';

export default defineConfig({
  plugins: [preact(), appIcon(new URL('../icons/icon.png', import.meta.url))],
  build: { outDir: 'dist', emptyOutDir: true },
  // The export reader's worker is started as a module.
  worker: { format: 'es' },
  server: { host: '127.0.0.1', port: 5173, strictPort: true },
  test: {
    include: ['test/**/*.test.ts', 'test/**/*.test.tsx'],
    environment: 'node',
  },
});
