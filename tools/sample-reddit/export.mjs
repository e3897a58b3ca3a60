#!/usr/bin/env node
// Writes the data export Reddit hands a user on request, for u/sample_user: a zip of CSV files
// in Reddit's layout, holding the same posts and comments as a sample Reddit of the same seed,
// and with --traces the same votes, saved and hidden items.
//   node export.mjs --out <file.zip> [--seed N] [--count N] [--traces [--trace-items N]]
import { writeFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { strToU8, zipSync } from 'fflate';
import { SAMPLE_USER, generateThings, toWire } from './data.mjs';
import { generateTraces } from './traces.mjs';

const SITE = 'https://www.reddit.com';
const COMMON_COLUMNS = ['id', 'permalink', 'date', 'ip', 'subreddit', 'gildings'];
const POST_COLUMNS = [...COMMON_COLUMNS, 'title', 'url', 'body'];
const COMMENT_COLUMNS = [...COMMON_COLUMNS, 'link', 'parent', 'body', 'media'];
const VOTE_COLUMNS = ['id', 'permalink', 'direction'];
const TRACE_COLUMNS = ['id', 'permalink'];

/** @param {unknown} value */
function csvField(value) {
  const text = String(value ?? '');
  return /[",\r\n]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

/**
 * @param {string[]} columns
 * @param {Record<string, unknown>[]} rows
 */
export function toCsv(columns, rows) {
  const lines = [columns, ...rows.map((row) => columns.map((column) => row[column]))];
  return `${lines.map((line) => line.map(csvField).join(',')).join('\r\n')}\r\n`;
}

/** Reddit's export writes times as "2025-05-18 04:35:32 UTC". @param {number} unixSeconds */
export function exportDate(unixSeconds) {
  return `${new Date(unixSeconds * 1000).toISOString().slice(0, 19).replace('T', ' ')} UTC`;
}

/**
 * The columns every file of items has, from the thing as Reddit lists it.
 * @param {import('./data.mjs').Thing} thing
 * @param {Record<string, any>} wire its "data" as toWire gives it
 */
function common(thing, wire) {
  return { id: thing.id, permalink: `${SITE}${wire.permalink}`, date: exportDate(thing.createdUtc), ip: '', subreddit: wire.subreddit, gildings: wire.gilded };
}

/** @param {import('./data.mjs').Thing} thing */
function postRow(thing) {
  const row = common(thing, toWire(thing).data);
  return { ...row, title: thing.title, url: thing.isSelf ? row.permalink : thing.url, body: thing.body };
}

/** @param {import('./data.mjs').Thing} thing */
function commentRow(thing) {
  const { data } = toWire(thing);
  const link = `${SITE}/${data.subreddit_name_prefixed}/comments/${thing.linkId.slice(3)}/`;
  return { ...common(thing, data), link, parent: thing.linkId, body: thing.body, media: '' };
}

/**
 * The files of what the account voted on, saved and hid, each row a bare id and a permalink,
 * and votes their direction. Reddit also lists a vote taken back, without a direction.
 * @param {{ seed: number, now: number, count: number, own: import('./data.mjs').Thing[] }} options
 */
function traceFiles(options) {
  const { things, marks } = options.count > 0 ? generateTraces(options) : { things: [], marks: new Map() };
  const all = [...options.own, ...things];
  /** @param {'t1' | 't3'} kind @param {(mark: import('./traces.mjs').Mark) => boolean} marked */
  const rows = (kind, marked) => all.filter((thing) => thing.kind === kind && marked(marks.get(`${thing.kind}_${thing.id}`) ?? { likes: null, saved: false, hidden: false }))
    .map((thing) => ({ id: thing.id, permalink: `${SITE}${toWire(thing).data.permalink}` }));
  /** @param {'t1' | 't3'} kind */
  const votes = (kind) => [
    ...rows(kind, (mark) => mark.likes !== null).map((row) => ({ ...row, direction: marks.get(`${kind}_${row.id}`)?.likes ? 'up' : 'down' })),
    ...rows(kind, (mark) => mark.likes === null && (mark.saved || mark.hidden)).slice(0, 1).map((row) => ({ ...row, direction: '' })),
  ];
  return {
    'post_votes.csv': toCsv(VOTE_COLUMNS, votes('t3')),
    'comment_votes.csv': toCsv(VOTE_COLUMNS, votes('t1')),
    'saved_posts.csv': toCsv(TRACE_COLUMNS, rows('t3', (mark) => mark.saved)),
    'saved_comments.csv': toCsv(TRACE_COLUMNS, rows('t1', (mark) => mark.saved)),
    'hidden_posts.csv': toCsv(TRACE_COLUMNS, rows('t3', (mark) => mark.hidden)),
  };
}

/**
 * The export's files by name, as CSV text.
 * @param {{ seed?: number, now?: number, count?: number, traces?: number }} [options] as for the sample Reddit
 * @returns {Record<string, string>}
 */
export function exportFiles({ seed = 20240601, now = Math.floor(Date.now() / 1000), count, traces = 0 } = {}) {
  const generated = generateThings({ seed, now, count }).filter((thing) => thing.author === SAMPLE_USER);
  const own = generated.filter((thing) => !thing.deleted);
  const oldest = Math.min(...own.map((thing) => thing.createdUtc));
  return {
    'posts.csv': toCsv(POST_COLUMNS, own.filter((thing) => thing.kind === 't3').map(postRow)),
    'comments.csv': toCsv(COMMENT_COLUMNS, own.filter((thing) => thing.kind === 't1').map(commentRow)),
    'account_gender.csv': toCsv(['account_gender'], [{ account_gender: '' }]),
    'statistics.csv': toCsv(['statistic', 'value'], [
      { statistic: 'account name', value: SAMPLE_USER },
      { statistic: 'export time', value: exportDate(now) },
      { statistic: 'registration date', value: exportDate(oldest - 86400) },
      { statistic: 'is_deleted', value: 'False' },
    ]),
    'subscribed_subreddits.csv': toCsv(['subreddit'], [...new Set(own.map((thing) => thing.subreddit))].map((subreddit) => ({ subreddit }))),
    ...traceFiles({ seed, now, count: traces, own: generated }),
    'messages.csv': toCsv(['id', 'permalink', 'thread_id', 'date', 'ip', 'from', 'to', 'subject', 'body'], []),
  };
}

/**
 * The export as Reddit sends it: one zip with the CSV files at its root.
 * @param {Parameters<typeof exportFiles>[0]} [options]
 * @returns {Uint8Array}
 */
export function exportZip(options) {
  const files = exportFiles(options);
  return zipSync(Object.fromEntries(Object.entries(files).map(([name, text]) => [name, strToU8(text)])));
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const { values } = parseArgs({
    options: {
      out: { type: 'string' },
      seed: { type: 'string', default: '20240601' },
      count: { type: 'string', default: '1500' },
      traces: { type: 'boolean', default: false },
      'trace-items': { type: 'string', default: '60' },
    },
  });
  if (!values.out) {
    console.error('usage: node export.mjs --out <file.zip> [--seed N] [--count N] [--traces [--trace-items N]]');
    process.exit(2);
  }
  const traces = values.traces ? Number(values['trace-items']) : 0;
  writeFileSync(values.out, exportZip({ seed: Number(values.seed), count: Number(values.count), traces }));
  console.log(`Wrote the data export of u/${SAMPLE_USER} to ${values.out}`);
}
