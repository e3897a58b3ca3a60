// The scheduled cleanup a run left in the data directory: shown as the file says when it says
// something showable, and forgotten only once the window dismissed that very one.
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { rawRequest, startApi } from './helpers.mjs';

describe('the scheduled cleanup endpoints', () => {
  const dataDir = mkdtempSync(join(tmpdir(), 'veldane-scheduled-'));
  const file = join(dataDir, 'scheduled-cleanup.json');
  /** @type {import('./helpers.mjs').Api} */
  let api;
  before(async () => {
    api = await startApi({ dataDir });
  });
  after(async () => {
    await api.stop();
    rmSync(dataDir, { recursive: true, force: true });
  });

  const at = '2026-12-14T03:12:09.000Z';
  it('answers what the file holds, or nothing when it holds nothing showable', async () => {
    for (const [text, outcome] of /** @type {const} */ ([
      [null, null],
      [{ at, sentence: 'Reddit could not be reached: timeout' }, { at, sentence: 'Reddit could not be reached: timeout' }],
      [{ at, unfinished: 'It was stopped after 3 of 40 items.' }, { at, unfinished: 'It was stopped after 3 of 40 items.' }],
      [{ at, unfinished: '', failures: 2 }, { at, failures: 2 }],
      [{ at, unfinished: 7 }, null],
      [{ at, failures: 3, extra: 'dropped' }, { at, failures: 3 }],
      [{ at, failures: 0 }, null],
      [{ at, failures: '3' }, null],
      [{ at: 'yesterday', sentence: 'x' }, null],
      [{ at, sentence: '  ' }, null],
      ['{"at":', null],
      [[{ at, failures: 1 }], null],
    ])) {
      if (text === null) rmSync(file, { force: true });
      else writeFileSync(file, typeof text === 'string' ? text : JSON.stringify(text));
      const answer = await api.call('GET', '/api/scheduled-cleanup');
      assert.equal(answer.status, 200);
      assert.deepEqual(answer.json, { outcome }, JSON.stringify(text));
    }
  });

  it('forgets the outcome dismissed, but not one a later run left meanwhile', async () => {
    const later = { at: '2026-12-15T03:40:00Z', sentence: 'Veldane was open for the whole hour, so the scheduled cleanup did not run.' };
    writeFileSync(file, JSON.stringify(later));
    const stale = await api.call('DELETE', `/api/scheduled-cleanup?at=${encodeURIComponent(at)}`);
    assert.deepEqual([stale.status, stale.json], [200, { outcome: later }]);
    assert.deepEqual(JSON.parse(readFileSync(file, 'utf8')), later);

    const dismissed = await api.call('DELETE', `/api/scheduled-cleanup?at=${encodeURIComponent(later.at)}`);
    assert.deepEqual([dismissed.status, dismissed.json], [200, { outcome: null }]);
    assert.equal(existsSync(file), false);
    assert.equal((await api.call('DELETE', '/api/scheduled-cleanup')).status, 400);
  });

  it('answers only the app', async () => {
    const answer = await rawRequest(api.port, { path: '/api/scheduled-cleanup', headers: { host: `127.0.0.1:${api.port}` } });
    assert.equal(answer.status, 401);
  });
});
