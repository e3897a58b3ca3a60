/**
 * The Reddit calls a run clearing 1,000 votes, saved and hidden items costs per item, over the
 * real local API service and the sample Reddit: the run module the window and the command share,
 * through the page's client, counted by the sample (its X-Ratelimit-Used, as the service last
 * heard it).
 */
import { createCleanupRun, endingOf } from '../src/core/cleanupRun';
import { buildCleanupPlan, createDefaultJob } from '../src/core/planning';
import { freshLeg } from '../src/core/runLeg';
import { TRACES } from '../src/core/traces';
import { LiveRedditConnector, listRedditTraces } from '../src/service/connectors';
import { systemClock } from '../src/store/appEnvironment';
import { redditCallsCounted, signedInSample } from './signedInSample';

const TRACES_RUN = 1_000;
// Enough other people's things that each trace listing has plenty for a 1,000-item run.
const TRACE_ITEMS = '1500';

async function callsPerTrace(): Promise<void> {
  const { services, api, account } = await signedInSample(['--traces', '--trace-items', TRACE_ITEMS]);
  try {
    // A quarter of each trace, so every change and every read-back has its share.
    const listed = await listRedditTraces(api, 'traces');
    const traces = TRACES.flatMap((trace) => listed.filter((item) => item.trace === trace).slice(0, TRACES_RUN / TRACES.length));
    const filters = { service: 'reddit' as const, accountId: account.id, contentType: 'traces' as const, from: '', to: '' };
    const plan = buildCleanupPlan({ ...createDefaultJob(systemClock), action: 'delete', dryRun: false, archiveFirst: false, filters }, traces);
    const run = createCleanupRun({
      clock: systemClock,
      timers: { sleep: (ms) => new Promise((wake) => setTimeout(() => wake(true), ms)), disposed: false },
      flags: { pause: false, stop: false },
      log: { addRunLines: () => {} },
      record: async () => null,
      canPause: false,
    });
    const before = await redditCallsCounted(api);
    const started = performance.now();
    const ending = await endingOf(await run.runLeg(freshLeg(plan, false, Date.now(), 'bench-traces'), new LiveRedditConnector(api)));
    const seconds = (performance.now() - started) / 1000;
    const calls = (await redditCallsCounted(api)) - before;
    const { summary } = ending!.settlement.run;
    console.log(`Clearing ${plan.items.length} votes, saved and hidden items: ${calls} Reddit calls, ${(calls / plan.items.length).toFixed(3)} per item, in ${seconds.toFixed(1)} s (target at most 1.02 per item).`);
    console.log(`  ${summary.unvoted ?? 0} votes removed, ${summary.unsaved ?? 0} unsaved, ${summary.unhidden ?? 0} unhidden, ${summary.unconfirmed} kept by Reddit.`);
  } finally {
    await services.stop();
  }
}

await callsPerTrace();
