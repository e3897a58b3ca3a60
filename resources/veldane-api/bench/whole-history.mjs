// Figures for reaching an account's items past Reddit's listing cap, on the sample Reddit's
// 1,500-item account: items reached by the plain load, by the sweep and by the lookup of the
// data export's ids; the sweep's use of the allowance; the lookup's calls per 1,000 items.
// Prints figures; never fails on them.
import { performance } from 'node:perf_hooks';
import { exportFiles } from '../../../tools/sample-reddit/export.mjs';
import { signIn, startApi, startSampleReddit } from '../test/helpers.mjs';
import { callsTo, fullWindowShare } from './figures.mjs';

// The sample Reddit's default allowance, and one of the same rate in shorter windows, at which
// a sweep of the sample account is held back by the allowance instead of fitting in one window.
const DEFAULT_ALLOWANCE = { allowance: 600, windowSeconds: 600 };
const SCALED_ALLOWANCE = { allowance: 10, windowSeconds: 10 };
const LOOKUP_CHUNK = 1000;
const LISTING_ROUTES = ['GET /user/{name}/comments', 'GET /user/{name}/submitted'];

/** @param {import('../test/helpers.mjs').Api} api */
async function sweep(api) {
  await api.call('POST', '/api/reddit/sweep');
  for (;;) {
    const { json } = await api.call('GET', '/api/reddit/sweep');
    if (json.state !== 'running') return json;
    await new Promise((resolve) => setTimeout(resolve, 250));
  }
}

/** The export's posts and comments as fullnames. */
function exportedIds() {
  const files = exportFiles();
  /** @param {string} text @param {string} kind */
  const ids = (text, kind) => text.trimEnd().split('\r\n').slice(1).map((line) => `${kind}_${line.slice(0, line.indexOf(','))}`);
  return [...ids(files['posts.csv'], 't3'), ...ids(files['comments.csv'], 't1')];
}

/**
 * The sweep's calls against the allowance: the windows it ran in and the least time the
 * allowance allows for as many calls.
 * @param {{ perWindow: number[] }} before @param {{ perWindow: number[], rejected: number }} after
 * @param {{ allowance: number, windowSeconds: number }} limits
 */
function allowanceUse(before, after, limits) {
  const windows = after.perWindow.slice(before.perWindow.length - 1);
  windows[0] -= before.perWindow.at(-1) ?? 0;
  const calls = windows.reduce((sum, count) => sum + count, 0);
  const minimumSeconds = (Math.ceil(calls / limits.allowance) - 1) * limits.windowSeconds;
  return { windows, calls, share: fullWindowShare(windows, limits.allowance), minimumSeconds };
}

/** @param {{ allowance: number, windowSeconds: number }} limits @param {boolean} withLookup */
async function figures(limits, withLookup) {
  const sample = await startSampleReddit(limits);
  const api = await startApi({ sample });
  try {
    await signIn(api, sample);
    console.log(`allowance ${limits.allowance} calls per ${limits.windowSeconds} s:`);
    const load = await api.call('GET', '/api/reddit/items?limit=100&pages=10&type=all');
    console.log(`  plain load: ${load.json.items.length} items (limitReached ${load.json.limitReached})`);

    const statsBefore = sample.stats();
    const callsBefore = callsTo(sample, LISTING_ROUTES);
    const started = performance.now();
    const end = await sweep(api);
    const seconds = (performance.now() - started) / 1000;
    const use = allowanceUse(statsBefore, sample.stats(), limits);
    console.log(`  sweep: ${end.found} items (${end.state}), ${callsTo(sample, LISTING_ROUTES) - callsBefore} Reddit calls in ${seconds.toFixed(1)} s`);
    console.log(`    calls per allowance window: ${use.windows.join(' ')}; share of the allowance used in the full windows: ${Number.isNaN(use.share) ? 'no full window' : `${use.share.toFixed(1)} %`}`);
    const pace = use.minimumSeconds > 0 ? ` (${((100 * use.minimumSeconds) / seconds).toFixed(0)} % of the wall time)` : '';
    console.log(`    the allowance allows these calls in no less than about ${use.minimumSeconds} s${pace}; 429 answers from Reddit: ${sample.stats().rejected}`);

    if (!withLookup) return;
    const ids = exportedIds();
    const infoBefore = callsTo(sample, ['GET /api/info']);
    const found = new Set();
    let gone = 0;
    for (let start = 0; start < ids.length; start += LOOKUP_CHUNK) {
      const answer = await api.call('POST', '/api/reddit/items/lookup', { thingIds: ids.slice(start, start + LOOKUP_CHUNK) });
      for (const item of answer.json.items ?? []) found.add(item.id);
      gone += (answer.json.gone?.length ?? 0) + (answer.json.notYours?.length ?? 0);
    }
    const infoCalls = callsTo(sample, ['GET /api/info']) - infoBefore;
    console.log(`  lookup of the export's ${ids.length} ids: ${found.size} items (${gone} gone or not the account's), ${infoCalls} Reddit calls, ${((1000 * infoCalls) / ids.length).toFixed(1)} per 1,000 items`);
  } finally {
    await api.stop();
    await sample.close();
  }
}

await figures(DEFAULT_ALLOWANCE, true);
await figures(SCALED_ALLOWANCE, false);
