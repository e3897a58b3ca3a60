#!/usr/bin/env node
// Writes the data export Reddit hands a user on request, for u/sample_user: a zip of CSV files
// in Reddit's layout, holding the same posts and comments as a sample Reddit of the same seed.
//   node export.mjs --out <file.zip> [--seed N] [--count N]
import { writeFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { strToU8, zipSync } from 'fflate';
import { SAMPLE_USER, generateThings, toWire } from './data.mjs';

const SITE = 'https://www.reddit.com';
const COMMON_COLUMNS = ['id', 'permalink', 'date', 'ip', 'subreddit', 'gildings'];
const POST_COLUMNS = [...COMMON_COLUMNS, 'title', 'url', 'body'];
const COMMENT_COLUMNS = [...COMMON_COLUMNS, 'link', 'parent', 'body', 'media'];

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
 * The export's files by name, as CSV text.
 * @param {{ seed?: number, now?: number, count?: number }} [options] as for the sample Reddit
 * @returns {Record<string, string>}
 */
export function exportFiles({ seed, now = Math.floor(Date.now() / 1000), count } = {}) {
  const own = generateThings({ seed, now, count }).filter((thing) => thing.author === SAMPLE_USER && !thing.deleted);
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
    'post_votes.csv': toCsv(['id', 'permalink', 'direction'], []),
    'comment_votes.csv': toCsv(['id', 'permalink', 'direction'], []),
    'saved_posts.csv': toCsv(['id', 'permalink'], []),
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
    },
  });
  if (!values.out) {
    console.error('usage: node export.mjs --out <file.zip> [--seed N] [--count N]');
    process.exit(2);
  }
  writeFileSync(values.out, exportZip({ seed: Number(values.seed), count: Number(values.count) }));
  console.log(`Wrote the data export of u/${SAMPLE_USER} to ${values.out}`);
}
