/**
 * Reddit calls of "Check Reddit again" over 1,000 recorded items: the page's own store over the
 * real local API service and the sample Reddit. A recorded run says it deleted the newest 1,000
 * items (the sample keeps them, so every one is found back); the figure is how many requests
 * the sample counted (its X-Ratelimit-Used, as the service last heard it) while the check ran.
 */
import { listRedditItems } from '../src/service/connectors';
import { recordJobRun } from '../src/service/history';
import { memoryPieceStore } from '../src/service/pieceStore';
import { readRedditExport } from '../src/core/redditExport';
import { createDefaultJob } from '../src/core/planning';
import { createAppStore } from '../src/store/appStore';
import { systemClock, systemTimers } from '../src/store/appEnvironment';
import { redditCallsCounted, signedInSample } from './signedInSample';
import { createDesktop } from '../src/service/desktop';

const RECORDED = 1_000;

async function main(): Promise<void> {
  const { services, api, account } = await signedInSample();
  try {
    const filters = { service: 'reddit' as const, accountId: account.id, contentType: 'all' as const, from: '', to: '' };
    const items = (await listRedditItems(api, filters)).items.slice(0, RECORDED);
    const job = { ...createDefaultJob(systemClock), action: 'delete' as const, dryRun: false, filters };
    const recorded = await recordJobRun(api, {
      archiveRecords: [],
      items,
      job,
      logs: [],
      mutatedItems: items.map((item) => ({ ...item, deleted: true })),
      summary: { jobId: job.id, matched: items.length, archived: 0, edited: 0, deleted: items.length, skipped: 0, kept: 0, unconfirmed: 0, dryRun: false },
      clientRunId: 'bench-recheck',
    });
    if (!recorded.ok) throw new Error(`The run was not recorded: ${recorded.error}`);

    const values = new Map<string, string>();
    const store = createAppStore({
      api,
      clock: systemClock,
      timers: systemTimers,
      storage: () => ({ getItem: (key) => values.get(key) ?? null, setItem: (key, value) => void values.set(key, value), removeItem: (key) => void values.delete(key) }),
      pieces: memoryPieceStore(),
      random: Math.random,
      page: { nextFrame: (callback) => callback(), scrollToTop: () => {}, copyText: async () => {}, download: () => {}, search: () => '', dropQuery: () => {} },
      readExport: readRedditExport,
      serviceStarted: async () => {},
      desktop: createDesktop(undefined),
    });
    store.accounts.accounts.value = [account];
    store.workspace.updateFilters({ accountId: account.id });

    const before = await redditCallsCounted(api);
    const started = performance.now();
    await store.recheck.check();
    const seconds = (performance.now() - started) / 1000;
    const calls = (await redditCallsCounted(api)) - before;
    console.log(`"Check Reddit again" over ${items.length} recorded items: ${calls} Reddit calls in ${seconds.toFixed(1)} s (target at most 10).`);
    console.log(`  ${store.recheck.ending.value?.text}`);
    store.dispose();
  } finally {
    await services.stop();
  }
}

await main();
