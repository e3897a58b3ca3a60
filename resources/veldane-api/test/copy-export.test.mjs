// Exporting saved copies: hostile texts read back whole by a real CSV reader, a JSON parse and
// an HTML parse, with nothing of them able to run; the filters; the one-time addresses.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { parse as parseCsv } from 'csv-parse/sync';
import { parse as parseHtml } from 'parse5';
import { CSV_COLUMNS } from '../server/copy-export.mjs';
import { openHistory } from '../server/history.mjs';
import { ADDRESS_GONE, ADDRESS_LIFE_MS, copyExportRoutes } from '../server/routes/copy-export.mjs';
import { createSavedCopies } from '../server/saved-copies.mjs';
import { archiveRecord, jobRun } from './history-fixtures.mjs';
import { rawRequest, startApi } from './helpers.mjs';

/** Texts a person may have written, each a way a careless export breaks or runs it. */
const HOSTILE = [
  { name: 'quotes', text: 'She said "hi", then "bye"' },
  { name: 'commas', text: 'a,b,,c,' },
  { name: 'new lines', text: 'line one\nline two\n\nline four' },
  { name: 'CRLF', text: 'windows\r\nline\r\n' },
  { name: 'markup', text: '<script>alert(1)</script><img src=x onerror="alert(2)"><style>*{display:none}</style>' },
  { name: 'markup closing the page', text: '</p></article></main><a href="javascript:alert(1)">x</a><!--' },
  { name: 'emoji', text: '😀 ünïcödé 中文 \u200b' },
  { name: 'a formula', text: '=HYPERLINK("http://evil.example","click")', cell: `'=HYPERLINK("http://evil.example","click")` },
  { name: 'a plus', text: '+1+2', cell: "'+1+2" },
  { name: 'a minus', text: '-2+3', cell: "'-2+3" },
  { name: 'an at', text: '@SUM(A1:A2)', cell: "'@SUM(A1:A2)" },
  { name: 'a tab', text: '\tcmd', cell: "'\tcmd" },
  { name: 'a carriage return', text: '\rcmd', cell: "'\rcmd" },
  { name: 'an apostrophe', text: "'quoted" },
];
// Reddit keeps some characters as entities; the export shows what the person wrote.
const ENTITIES = { raw: 'Tom &amp; Jerry &lt;3', shown: 'Tom & Jerry <3' };

/** @param {number} i */
const savedAt = (i) => new Date(Date.UTC(2026, 0, 1, 0, 0, i)).toISOString();

const records = [
  ...HOSTILE.map(({ text }, i) => archiveRecord(`t1_h${i}`, savedAt(i), text, {
    action: 'edit',
    item: { displayBody: text, raw: { permalink: `/r/test/comments/h${i}/post/` } },
  })),
  archiveRecord('t3_entities', savedAt(HOSTILE.length), ENTITIES.raw, {
    action: 'editDelete',
    item: { type: 'post', title: '<b>"Title"</b>, =1', displayTitle: '<b>"Title"</b>, =1', displayBody: ENTITIES.shown, raw: { permalink: 'javascript:alert(1)' } },
  }),
];

/**
 * Every element of a parsed document, depth first.
 * @param {any} node
 * @returns {any[]}
 */
function elements(node) {
  const children = node.childNodes ?? [];
  return [...(node.tagName ? [node] : []), ...children.flatMap(elements), ...(node.content ? elements(node.content) : [])];
}

/** @param {any} node @returns {string} */
function textOf(node) {
  if (node.nodeName === '#text') return node.value;
  return (node.childNodes ?? []).map(textOf).join('');
}

/** @param {any} element @param {string} name */
const attribute = (element, name) => element.attrs.find((/** @type {any} */ attr) => attr.name === name)?.value;

describe('exporting saved copies', () => {
  /** @type {import('./helpers.mjs').Api} */
  let api;
  before(async () => {
    api = await startApi();
    const recorded = await api.call('POST', '/api/job-runs', jobRun({ records }));
    assert.equal(recorded.status, 200, recorded.text);
  });
  after(() => api.stop());

  /** @param {string} query */
  async function exported(query) {
    const answer = await api.call('GET', `/api/archive/export?${query}`);
    assert.equal(answer.status, 200, answer.text);
    return answer;
  }

  it('writes a CSV a real reader reads back whole, with formulas kept from running', async () => {
    const answer = await exported('format=csv');
    assert.equal(answer.headers['content-type'], 'text/csv; charset=utf-8');
    assert.match(String(answer.headers['content-disposition']), /^attachment; filename="veldane-saved-copies-\d{4}-\d{2}-\d{2}\.csv"$/);
    assert.ok(answer.text.startsWith(`${CSV_COLUMNS.join(',')}\r\n`), 'its header, ended by CRLF');
    const rows = /** @type {Record<string, string>[]} */ (parseCsv(answer.text, { columns: true, record_delimiter: '\r\n' }));
    assert.equal(rows.length, records.length);
    // Newest first: the last saved comes first.
    const [entities, ...hostile] = rows;
    assert.deepEqual(entities, {
      saved_at: savedAt(HOSTILE.length),
      service: 'reddit',
      type: 'post',
      subreddit: 'r/linux',
      title: '<b>"Title"</b>, =1',
      text: ENTITIES.shown,
      permalink: '',
      action: 'Replace + delete',
      item_id: 't3_entities',
    });
    for (const [index, { name, text, cell }] of [...HOSTILE.entries()].reverse()) {
      const row = hostile[HOSTILE.length - 1 - index];
      assert.equal(row.text, cell ?? text, name);
      assert.equal(row.permalink, `https://www.reddit.com/r/test/comments/h${index}/post/`, name);
      assert.equal(row.action, 'Replace text', name);
    }
  });

  it('names who wrote a thing the account saved in the web page', async () => {
    const service = await startApi();
    try {
      const saved = archiveRecord('t1_sv', savedAt(0), 'Worth reading twice.', {
        action: 'delete',
        item: { id: 'reddit-live:saved:t1_sv', trace: 'saved', author: 'quiet_fern', raw: { permalink: '/r/travel/comments/x/_/sv/' } },
      });
      assert.equal((await service.call('POST', '/api/job-runs', jobRun({ records: [saved] }))).status, 200);
      assert.match((await service.call('GET', '/api/archive/export?format=html')).text, /by u\/quiet_fern/);
    } finally {
      await service.stop();
    }
  });

  it('writes JSON with every copy as the history keeps it, newest first', async () => {
    const answer = await exported('format=json');
    const { exportedAt, copies } = JSON.parse(answer.text);
    assert.ok(!Number.isNaN(Date.parse(exportedAt)));
    assert.deepEqual(copies, [...records].reverse());
  });

  it('writes a web page that shows every text as written and runs or loads none of it', async () => {
    const answer = await exported('format=html');
    assert.match(String(answer.headers['content-disposition']), /filename="veldane-saved-copies-\d{4}-\d{2}-\d{2}\.html"/);
    const all = elements(parseHtml(answer.text));
    const csp = all.find((element) => element.tagName === 'meta' && attribute(element, 'http-equiv') === 'Content-Security-Policy');
    assert.equal(attribute(csp, 'content'), "default-src 'none'; style-src 'unsafe-inline'");
    assert.deepEqual([...new Set(all.map((element) => element.tagName))].sort(), ['a', 'article', 'body', 'h1', 'h2', 'head', 'html', 'main', 'meta', 'p', 'style', 'title']);
    assert.equal(all.filter((element) => element.tagName === 'style').length, 1, 'only its own style');
    assert.deepEqual(all.flatMap((element) => element.attrs.filter((/** @type {any} */ attr) => attr.name.startsWith('on') || attr.name === 'src')), []);
    const links = all.filter((element) => element.tagName === 'a').map((element) => attribute(element, 'href'));
    assert.ok(links.length === HOSTILE.length && links.every((href) => href.startsWith('https://www.reddit.com/r/test/comments/')), links.join('\n'));
    const articles = all.filter((element) => element.tagName === 'article');
    assert.equal(articles.length, records.length);
    const texts = articles.map((article) => textOf(elements(article).find((element) => attribute(element, 'class') === 'text')));
    // An HTML parser reads a carriage return as a line feed, as a browser shows it.
    const shown = (/** @type {string} */ text) => text.replace(/\r\n?/g, '\n');
    assert.deepEqual(texts, [ENTITIES.shown, ...HOSTILE.map(({ text }) => text).reverse()].map(shown));
    assert.equal(textOf(elements(articles[0]).find((element) => element.tagName === 'h2')), '<b>"Title"</b>, =1');
    assert.match(textOf(all.find((element) => element.tagName === 'p')), /: 15 copies\.$/);
  });

  it('holds the copies the filters leave', async () => {
    const rows = parseCsv((await exported('format=csv&action=editDelete')).text, { columns: true });
    assert.deepEqual(rows.map((/** @type {any} */ row) => row.item_id), ['t3_entities']);
    const { copies } = JSON.parse((await exported(`format=json&q=${encodeURIComponent('ünïcödé')}`)).text);
    assert.deepEqual(copies.map((/** @type {any} */ copy) => copy.item.id), [`t1_h${HOSTILE.findIndex(({ name }) => name === 'emoji')}`]);
  });

  it('refuses a format it does not write', async () => {
    for (const path of ['/api/archive/export?format=xml', '/api/archive/export']) {
      const answer = await api.call('GET', path);
      assert.equal(answer.status, 400, path);
      assert.match(answer.json.error, /format must be one of json, csv, html/);
    }
    assert.equal((await api.call('POST', '/api/archive/exports', { format: 'pdf' })).status, 400);
  });

  it('gives a one-time address a download can follow without the token, valid once and kept out of the log', async () => {
    const made = await api.call('POST', '/api/archive/exports', { format: 'csv', filters: { action: 'editDelete' } });
    assert.equal(made.status, 200, made.text);
    assert.equal(made.json.count, 1);
    assert.match(made.json.fileName, /^veldane-saved-copies-\d{4}-\d{2}-\d{2}\.csv$/);
    const id = made.json.path.split('/').pop();
    assert.ok(id.length >= 40, 'unguessable');
    const download = () => rawRequest(api.port, { path: made.json.path, headers: { host: `127.0.0.1:${api.port}` } });
    const first = await download();
    assert.equal(first.status, 200, first.text);
    assert.deepEqual(parseCsv(first.text, { columns: true }).map((/** @type {any} */ row) => row.item_id), ['t3_entities']);
    const second = await download();
    assert.equal(second.status, 404);
    assert.equal(second.json.error, ADDRESS_GONE);
    await api.logLine((line) => line.startsWith('GET /api/archive/exports/* 404'));
    assert.ok(!api.transcript().split('\n').some((line) => line.includes(id) && !line.includes('"path"')), 'the id is never logged');
    const withoutToken = await rawRequest(api.port, { method: 'POST', path: '/api/archive/exports', headers: { host: `127.0.0.1:${api.port}`, 'content-type': 'application/json' }, body: '{"format":"csv"}' });
    assert.equal(withoutToken.status, 401, 'making one needs the token');
  });

  it('lets an address lapse after a minute', async () => {
    const dir = mkdtempSync(join(tmpdir(), 'veldane-export-'));
    let now = Date.parse('2026-03-01T00:00:00.000Z');
    const history = openHistory(dir, { log: () => {} });
    const copies = createSavedCopies(history, { log: () => {} });
    try {
      const routes = copyExportRoutes({ copies, now: () => now });
      const made = /** @type {any} */ (routes['POST /api/archive/exports'](/** @type {any} */ ({ body: { format: 'json' } })));
      now += ADDRESS_LIFE_MS;
      const url = new URL(made.path, 'http://127.0.0.1');
      await assert.rejects(async () => routes['GET /api/archive/exports/*'](/** @type {any} */ ({ url, res: {} })), { status: 404, message: ADDRESS_GONE });
    } finally {
      copies.close();
      history.close();
      rmSync(dir, { recursive: true, force: true });
    }
  });
});
