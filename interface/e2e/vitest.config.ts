import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';

// The journeys share one fixed API port, so they run one at a time in one worker, which
// keeps one browser and one page server for the whole run.
export default defineConfig({
  root: fileURLToPath(new URL('..', import.meta.url)),
  test: {
    include: ['e2e/**/*.e2e.ts'],
    environment: 'node',
    globalSetup: ['e2e/globalSetup.ts'],
    fileParallelism: false,
    maxWorkers: 1,
    isolate: false,
    testTimeout: 30_000,
    hookTimeout: 60_000,
    // A journey drives real processes on a shared machine; once, a slow-latency run never got
    // its listing answered. One more try, with fresh services, tells a hang from a fault.
    retry: 1,
  },
});
