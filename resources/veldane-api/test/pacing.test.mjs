// Spreading calls over Reddit's allowance, refusing calls that could not start in time, and
// reading refusals that Reddit hides in a 200 answer.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { fetchWithin } from '../server/outbound.mjs';
import { createPacer, readAllowance, readRetryAfter } from '../server/pacer.mjs';
import { refusalInAnswer } from '../server/reddit-refusals.mjs';
import { signIn, startApi, startSampleReddit } from './helpers.mjs';

function fakeClock(start = 1_000_000) {
  let time = start;
  return {
    now: () => time,
    sleep: async (/** @type {number} */ ms) => { time += ms; },
  };
}

/** @param {Record<string, string>} values */
const headers = (values) => new Headers(values);

describe('the pacer', () => {
  const cases = [
    { name: 'nothing known yet: go at once', allowance: null, expectWait: 0 },
    { name: 'plenty left: go at once', allowance: { remaining: 50, used: 10, resetInMs: 10_000 }, expectWait: 0 },
    { name: 'less than half left: the next call comes after time left / (remaining + 1)', allowance: { remaining: 9, used: 51, resetInMs: 10_000 }, expectWait: 0, expectNextGap: 1000 },
    { name: 'none left: wait for the window to renew', allowance: { remaining: 0, used: 60, resetInMs: 4000 }, expectWait: 4100 },
  ];
  for (const { name, allowance, expectWait, expectNextGap } of cases) {
    it(name, async () => {
      const clock = fakeClock();
      const pacer = createPacer(clock);
      if (allowance) pacer.update({ remaining: allowance.remaining, used: allowance.used, resetAt: clock.now() + allowance.resetInMs });
      const start = clock.now();
      assert.equal(await pacer.take(start + 60_000), true);
      assert.equal(clock.now() - start, expectWait);
      if (expectNextGap !== undefined) {
        await pacer.take(start + 60_000);
        assert.equal(clock.now() - start, expectNextGap);
      }
    });
  }

  it('refuses, without taking a turn, a call whose turn comes after its deadline', async () => {
    const clock = fakeClock();
    const pacer = createPacer(clock);
    pacer.update({ remaining: 0, used: 60, resetAt: clock.now() + 30_000 });
    assert.equal(await pacer.take(clock.now() + 20_000), false);
    assert.equal(clock.now(), 1_000_000, 'did not wait');
    assert.equal(await pacer.take(clock.now() + 40_000), true);
  });

  it('holds everything back after a 429 until the reported reset', async () => {
    const clock = fakeClock();
    const pacer = createPacer(clock);
    pacer.exhaust(readAllowance(headers({ 'x-ratelimit-remaining': '12.0', 'x-ratelimit-reset': '7', 'x-ratelimit-used': '588' }), clock.now()));
    const start = clock.now();
    await pacer.take(start + 60_000);
    assert.equal(clock.now() - start, 7100);
  });

  const retryCases = [
    { name: 'seconds', retryAfter: '4', wait: 4100 },
    { name: 'an HTTP date', retryAfter: () => new Date(1_000_000 + 9000).toUTCString(), wait: 9100 },
    { name: 'nothing readable (the window rule)', retryAfter: 'soon', wait: 60_100 },
  ];
  for (const { name, retryAfter, wait } of retryCases) {
    it(`holds everything back after a 429 without rate-limit headers for a Retry-After of ${name}`, async () => {
      const clock = fakeClock();
      const pacer = createPacer(clock);
      const answer = headers({ 'retry-after': typeof retryAfter === 'function' ? retryAfter() : retryAfter });
      pacer.exhaust(readAllowance(answer, clock.now()), readRetryAfter(answer, clock.now()));
      await pacer.take(clock.now() + 120_000);
      assert.equal(clock.now() - 1_000_000, wait);
    });
  }

  it('reads Reddit\'s headers, and nothing from an answer without them', () => {
    assert.deepEqual(
      readAllowance(headers({ 'x-ratelimit-remaining': '599.0', 'x-ratelimit-reset': '42', 'x-ratelimit-used': '1' }), 1000),
      { remaining: 599, resetAt: 43_000, used: 1 },
    );
    assert.equal(readAllowance(headers({}), 1000), null);
  });

  it('keeps within a small allowance over several windows with no 429', async () => {
    const sample = await startSampleReddit({ allowance: 8, windowSeconds: 2, itemCount: 60 });
    const api = await startApi({ sample });
    try {
      await signIn(api, sample);
      const comments = [...sample.things.values()].filter((t) => t.kind === 't1' && t.author === 'sample_user' && !t.archived && !t.locked).slice(0, 20);
      for (const thing of comments) {
        const answer = await api.call('POST', '/api/reddit/edit', { thingId: `t1_${thing.id}`, text: 'paced' });
        assert.equal(answer.status, 200, answer.text);
      }
      const stats = sample.stats();
      assert.equal(stats.rejected, 0);
      assert.ok(stats.perWindow.every((count) => count <= 8));
    } finally {
      await api.stop();
      await sample.close();
    }
  });
});

describe('the time calls will take at the allowance', () => {
  const cases = [
    { name: 'nothing known yet: only Reddit\'s answer time', reports: [], calls: 5, callMs: 100, expect: 500 },
    { name: 'plenty left: only Reddit\'s answer time', reports: [{ remaining: 50, used: 10, resetInMs: 10_000 }], calls: 5, callMs: 100, expect: 500 },
    { name: 'less than half left: spread to the reset, then the next window', reports: [{ remaining: 9, used: 51, resetInMs: 10_000 }], calls: 10, callMs: 0, expect: 10_100 },
    { name: 'none left: the window renews first', reports: [{ remaining: 0, used: 60, resetInMs: 4000 }], calls: 5, callMs: 100, expect: 4600 },
    { name: 'one call a window, Reddit\'s ten-minute window assumed', reports: [{ remaining: 0, used: 1, resetInMs: 1000 }], calls: 3, callMs: 0, expect: 1_201_100 },
    {
      name: 'one call a window, the window learned as it renewed',
      reports: [{ remaining: 0, used: 1, resetInMs: -4000 }, { remaining: 0, used: 1, resetInMs: 1000 }],
      calls: 3, callMs: 0, expect: 11_100,
    },
  ];
  for (const { name, reports, calls, callMs, expect } of cases) {
    it(name, () => {
      const clock = fakeClock();
      const pacer = createPacer(clock);
      for (const { resetInMs, ...counts } of reports) pacer.update({ ...counts, resetAt: clock.now() + resetInMs });
      assert.equal(pacer.estimate(calls, callMs), expect);
    });
  }
});

describe('time limits', () => {
  it('gives up on a Reddit call at the deadline', async () => {
    const slow = await startSampleReddit({ latencyMs: 2000, itemCount: 1 });
    try {
      const started = Date.now();
      await assert.rejects(fetchWithin(fetch, `${slow.url}/api/v1/me`, {}, started + 200, Date.now), { status: 504 });
      await assert.rejects(fetchWithin(fetch, `${slow.url}/api/v1/me`, {}, started - 1, Date.now), { status: 504 });
    } finally {
      await slow.close();
    }
  });
});

describe('refusals inside a 200 answer', () => {
  const cases = [
    { name: 'an archived item', answer: { json: { errors: [['TOO_OLD', "that's a piece of history now", 'parent']] } }, status: 409 },
    { name: 'a rate limit in json.errors', answer: { json: { errors: [['RATELIMIT', 'you are doing that too much. try again in 3 minutes.', 'ratelimit']] } }, status: 429 },
    { name: 'success false with a rate limit', answer: { success: false, jquery: [[0, 1, 'call', ['.error.RATELIMIT.field-ratelimit']]] }, status: 429 },
    { name: 'success false otherwise', answer: { success: false }, status: 422 },
    { name: 'an unknown code', answer: { json: { errors: [['SOMETHING_NEW', 'a new reason', '']] } }, status: 422, error: /a new reason/ },
  ];
  for (const { name, answer, status, error } of cases) {
    it(`treats ${name} as a refusal`, () => {
      const refusal = refusalInAnswer(answer);
      assert.equal(refusal?.status, status);
      if (error) assert.match(refusal.message, error);
    });
  }

  it('finds no refusal in a plain answer', () => {
    for (const answer of [{}, { json: { errors: [], data: {} } }, { success: true }, null, 'text']) assert.equal(refusalInAnswer(answer), null);
  });
});
