// Figures for the service against the sample Reddit: use of a small allowance by a long
// edit-then-delete run, requests needed to load 1,000 items, and the service's own overhead.
// Prints figures; never fails on them.
import { performance } from 'node:perf_hooks';
import { answerAuthorizePage, signIn, startApi, startSampleReddit } from '../test/helpers.mjs';

const ALLOWANCE = 60;
const WINDOW_SECONDS = 10;
const RUN_ITEMS = 200;
const OVERHEAD_SAMPLES = 300;

/** @param {number[]} values */
function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

/** @param {import('../test/helpers.mjs').SampleReddit} sample */
async function loadFigures(sample) {
  const api = await startApi({ sample });
  try {
    await signIn(api, sample);
    const before = sample.stats().requestCounts['GET /user/{name}/overview'] ?? 0;
    const answer = await api.call('GET', '/api/reddit/items?limit=100&pages=10&type=all');
    const requests = (sample.stats().requestCounts['GET /user/{name}/overview'] ?? 0) - before;
    console.log(`load: ${answer.json.items.length} items in ${requests} Reddit requests`);
  } finally {
    await api.stop();
  }
}

async function allowanceFigures() {
  const sample = await startSampleReddit({ allowance: ALLOWANCE, windowSeconds: WINDOW_SECONDS });
  await loadFigures(sample);
  const api = await startApi({ sample });
  try {
    await signIn(api, sample);
    const targets = [...sample.things.values()]
      .filter((t) => t.author === 'sample_user' && t.isSelf && !t.archived && !t.locked && !t.deleted)
      .slice(0, RUN_ITEMS);
    const windowsBefore = sample.stats().perWindow.length;
    let refused = 0;
    let tooMany = 0;
    const started = performance.now();
    for (const thing of targets) {
      const thingId = `${thing.kind}_${thing.id}`;
      for (const [path, body] of [['/api/reddit/edit', { thingId, text: 'removed with the veldane app' }], ['/api/reddit/delete', { thingId }]]) {
        const answer = await api.call('POST', String(path), body);
        if (answer.status === 429) tooMany += 1;
        else if (answer.status !== 200) refused += 1;
      }
    }
    const seconds = (performance.now() - started) / 1000;
    const stats = sample.stats();
    const runWindows = stats.perWindow.slice(windowsBefore - 1);
    const full = runWindows.slice(1, -1);
    const requests = runWindows.reduce((sum, count) => sum + count, 0);
    const minimum = (Math.ceil(requests / ALLOWANCE) - 1) * WINDOW_SECONDS;
    const share = full.length ? (100 * full.reduce((sum, count) => sum + count, 0)) / (full.length * ALLOWANCE) : NaN;
    console.log(`allowance run: ${targets.length} items edited then deleted, ${requests} Reddit requests, allowance ${ALLOWANCE} per ${WINDOW_SECONDS} s`);
    console.log(`  requests per window: ${runWindows.join(' ')}`);
    console.log(`  share of the allowance used in the full windows: ${share.toFixed(1)} %`);
    console.log(`  429 answers from Reddit: ${stats.rejected}; 429 answers to the app: ${tooMany}; other failures: ${refused}`);
    console.log(`  wall time ${seconds.toFixed(1)} s; the allowance allows it in no less than about ${minimum} s`);
  } finally {
    await api.stop();
    await sample.close();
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
