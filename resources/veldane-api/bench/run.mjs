// Figures for the service against the sample Reddit: Reddit calls per item, pace and use of a
// small allowance by replace-only, delete-only and replace-then-delete runs, each with changes
// read back one by one (or only acknowledged) and confirmed in batches; requests needed to load
// 1,000 items; the service's own overhead.
// Prints figures; never fails on them.
import { performance } from 'node:perf_hooks';
import { answerAuthorizePage, signIn, startApi, startSampleReddit } from '../test/helpers.mjs';
import { callsTo, fullWindowShare } from './figures.mjs';

const ALLOWANCE = 60;
const WINDOW_SECONDS = 10;
const RUN_ITEMS = 200;
const OVERHEAD_SAMPLES = 300;

/** @param {number[]} values */
function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

const LOAD_CALLS = ['GET /user/{name}/overview'];

/** @param {import('../test/helpers.mjs').SampleReddit} sample */
async function loadFigures(sample) {
  const api = await startApi({ sample });
  try {
    await signIn(api, sample);
    const before = callsTo(sample, LOAD_CALLS);
    const answer = await api.call('GET', '/api/reddit/items?limit=100&pages=10&type=all');
    const requests = callsTo(sample, LOAD_CALLS) - before;
    console.log(`load: ${answer.json.items.length} items in ${requests} Reddit requests`);
  } finally {
    await api.stop();
  }
}

// Every Reddit call a run's items cost: deletes, read-backs and edits.
const ITEM_CALLS = ['POST /api/del', 'GET /api/info', 'POST /api/editusertext'];
const RUNS = [
  { name: 'replace-only, acknowledged only (before)', edit: true, remove: false, later: false },
  { name: 'replace-only, confirmed in batches (after)', edit: true, remove: false, later: true },
  { name: 'delete-only, read back per item (before)', edit: false, remove: true, later: false },
  { name: 'delete-only, confirmed in batches (after)', edit: false, remove: true, later: true },
  { name: 'replace-then-delete, read back per item (before)', edit: true, remove: true, later: false },
  { name: 'replace-then-delete, confirmed in batches (after)', edit: true, remove: true, later: true },
];

/**
 * One run of RUN_ITEMS items on a sample Reddit of its own, as the app sends it: one item at a
 * time; with confirm "later", one confirmations request for all of them at the end (of the
 * deletes when the run deletes: their read-back is the proof).
 * @param {{ name: string, edit: boolean, remove: boolean, later: boolean }} run
 */
async function allowanceRun({ name, edit, remove, later }) {
  const sample = await startSampleReddit({ allowance: ALLOWANCE, windowSeconds: WINDOW_SECONDS });
  const api = await startApi({ sample });
  try {
    await signIn(api, sample);
    const targets = [...sample.things.values()]
      .filter((t) => t.author === 'sample_user' && t.isSelf && !t.archived && !t.locked && !t.deleted)
      .slice(0, RUN_ITEMS)
      .map((t) => `${t.kind}_${t.id}`);
    const windowsBefore = sample.stats().perWindow.length;
    const callsBefore = callsTo(sample, ITEM_CALLS);
    let tooMany = 0;
    let failed = 0;
    const started = performance.now();
    for (const thingId of targets) {
      const confirm = later ? { confirm: 'later' } : {};
      const steps = [
        ...(edit ? [{ path: '/api/reddit/edit', body: { thingId, text: 'removed with the veldane app', ...confirm } }] : []),
        ...(remove ? [{ path: '/api/reddit/delete', body: { thingId, ...confirm } }] : []),
      ];
      for (const { path, body } of steps) {
        const answer = await api.call('POST', path, body);
        if (answer.status === 429) tooMany += 1;
        else if (answer.status !== 200) failed += 1;
      }
    }
    let unconfirmed = 0;
    if (later) {
      const answer = await api.call('POST', `/api/reddit/${remove ? 'delete' : 'edit'}/confirmations`, { thingIds: targets });
      unconfirmed = answer.status === 200 ? answer.json.waiting.length + answer.json.failed.length : targets.length;
    }
    const seconds = (performance.now() - started) / 1000;
    const stats = sample.stats();
    const calls = callsTo(sample, ITEM_CALLS) - callsBefore;
    const runWindows = stats.perWindow.slice(windowsBefore - 1);
    const row = {
      name,
      calls,
      perItem: calls / targets.length,
      perMinute: (60 * targets.length) / seconds,
      share: fullWindowShare(runWindows, ALLOWANCE),
      rejected: stats.rejected,
    };
    console.log(`${name}: ${targets.length} items, ${calls} Reddit calls in ${seconds.toFixed(1)} s`);
    console.log(`  requests per window: ${runWindows.join(' ')}`);
    console.log(`  429 answers from Reddit: ${stats.rejected}; 429 answers to the app: ${tooMany}; other failures: ${failed}${later ? `; not confirmed at the end: ${unconfirmed}` : ''}`);
    return row;
  } finally {
    await api.stop();
    await sample.close();
  }
}

async function allowanceFigures() {
  const sample = await startSampleReddit({ allowance: ALLOWANCE, windowSeconds: WINDOW_SECONDS });
  try {
    await loadFigures(sample);
  } finally {
    await sample.close();
  }
  const rows = [];
  for (const run of RUNS) rows.push(await allowanceRun(run));
  console.log(`\n${RUN_ITEMS} items at an allowance of ${ALLOWANCE} calls per ${WINDOW_SECONDS} s (share used: in the windows wholly inside the run)`);
  console.log('run | Reddit calls | calls per item | items per minute | allowance used | 429 answers');
  for (const row of rows) {
    console.log(`${row.name} | ${row.calls} | ${row.perItem.toFixed(3)} | ${row.perMinute.toFixed(1)} | ${row.share.toFixed(1)} % | ${row.rejected}`);
  }
}

/** @param {import('../test/helpers.mjs').SampleReddit} sample */
async function directToken(sample) {
  const redirect = 'http://127.0.0.1:1/callback';
  const authorize = `${sample.url}/api/v1/authorize?client_id=bench&response_type=code&state=b&redirect_uri=${encodeURIComponent(redirect)}&scope=edit`;
  const code = new URL(await answerAuthorizePage(sample, authorize, 'Allow')).searchParams.get('code') ?? '';
  const grant = await fetch(`${sample.url}/api/v1/access_token`, {
    method: 'POST',
    headers: { authorization: `Basic ${Buffer.from('bench:').toString('base64')}` },
    body: new URLSearchParams({ grant_type: 'authorization_code', code, redirect_uri: redirect }),
  });
  const answer = /** @type {{ access_token?: string }} */ (await grant.json());
  return String(answer.access_token);
}

async function overheadFigures() {
  const sample = await startSampleReddit({ allowance: 1_000_000, latencyMs: 0 });
  const api = await startApi({ sample });
  try {
    await signIn(api, sample);
    const token = await directToken(sample);
    const target = [...sample.things.values()].find((t) => t.author === 'sample_user' && t.kind === 't1' && !t.archived && !t.locked);
    const thingId = `t1_${target?.id}`;
    /** @param {() => Promise<unknown>} action */
    const time = async (action) => {
      const samples = [];
      for (let i = 0; i < OVERHEAD_SAMPLES; i += 1) {
        const start = performance.now();
        await action();
        samples.push(performance.now() - start);
      }
      return median(samples);
    };
    const direct = await time(() => fetch(`${sample.url}/api/editusertext`, {
      method: 'POST',
      headers: { authorization: `bearer ${token}`, 'content-type': 'application/x-www-form-urlencoded' },
      body: new URLSearchParams({ api_type: 'json', thing_id: thingId, text: 'bench' }),
    }).then((answer) => answer.text()));
    const through = await time(() => api.call('POST', '/api/reddit/edit', { thingId, text: 'bench' }));
    console.log(`overhead: edit through the service ${through.toFixed(2)} ms median, straight to the sample Reddit ${direct.toFixed(2)} ms; the service adds ${(through - direct).toFixed(2)} ms (${OVERHEAD_SAMPLES} each)`);
  } finally {
    await api.stop();
    await sample.close();
  }
}

await overheadFigures();
await allowanceFigures();
