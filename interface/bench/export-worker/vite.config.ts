// The page the export figures read a file in, built apart from dist/ so it never ships.
import { fileURLToPath } from 'node:url';
import { mergeConfig } from 'vite';
import shipped from '../../vite.config.ts';

export default mergeConfig(shipped, {
  root: fileURLToPath(new URL('.', import.meta.url)),
  base: './',
  build: { outDir: fileURLToPath(new URL('../../node_modules/.bench-export-worker', import.meta.url)) },
});
