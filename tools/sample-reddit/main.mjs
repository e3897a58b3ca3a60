#!/usr/bin/env node
// Starts the sample Reddit on a loopback port and prints its address on the first line.
import { parseArgs } from 'node:util';
import { namesFrom } from './quirks.mjs';
import { startSampleReddit } from './server.mjs';

const { values } = parseArgs({
  options: {
    port: { type: 'string', default: '0' },
    allowance: { type: 'string', default: '600' },
    window: { type: 'string', default: '600' },
    // From this API request of a window on, 429s though the headers report room; 0 never.
    'refuse-from': { type: 'string', default: '0' },
    latency: { type: 'string', default: '0' },
    'failure-rate': { type: 'string', default: '0' },
    seed: { type: 'string', default: '20240601' },
    // The user's own items; more than the default to see how Veldane copes with a large history.
    items: { type: 'string', default: '1500' },
    // Fullnames, comma-separated, whose delete Reddit acknowledges and ignores.
    'keep-on-delete': { type: 'string', default: '' },
    // Fullnames whose edit Reddit acknowledges and ignores.
    'ignore-edits': { type: 'string', default: '' },
    // Fullnames /api/info never returns.
    'leave-out-of-info': { type: 'string', default: '' },
    // Client ids, comma-separated, whose token requests are refused as an unapproved app's.
    'refuse-client': { type: 'string', default: '' },
    // The account has voted on, saved and hidden other people's posts and comments.
    traces: { type: 'boolean', default: false },
    // How many of other people's things it acted on, with --traces.
    'trace-items': { type: 'string', default: '60' },
    // The oldest comments show in overview only, not in the comments listing.
    'oldest-comments-in-overview-only': { type: 'boolean', default: false },
    // The account's settings hide mature content.
    'hide-mature': { type: 'boolean', default: false },
    // The scopes, space- or comma-separated, a sign-in gets of those it asks, as an app that asked less got.
    'grant-only': { type: 'string' },
    // A file to keep sign-ins, deletes and edits in between starts (and the port, when --port is 0).
    state: { type: 'string' },
    // With --state: start from the seeded items, forgetting what the file held.
    fresh: { type: 'boolean', default: false },
  },
});

/** @param {string} option @param {string} text @param {number} least */
function countFrom(option, text, least) {
  const count = Number(text);
  if (Number.isInteger(count) && count >= least && count <= 100_000) return count;
  console.error(`--${option} takes a whole number from ${least} to 100000, not "${text}".`);
  process.exit(2);
}

const itemCount = countFrom('items', values.items, 1);
const traceItems = countFrom('trace-items', values['trace-items'], 1);

const sample = await startSampleReddit({
  port: Number(values.port),
  allowance: Number(values.allowance),
  windowSeconds: Number(values.window),
  refuseFrom: Number(values['refuse-from']),
  latencyMs: Number(values.latency),
  failureRate: Number(values['failure-rate']),
  seed: Number(values.seed),
  itemCount,
  refusedClientIds: namesFrom(values['refuse-client']),
  traces: values.traces ? traceItems : 0,
  oldestCommentsInOverviewOnly: values['oldest-comments-in-overview-only'],
  hideMature: values['hide-mature'],
  ...(values['grant-only'] !== undefined && { grantOnly: namesFrom(values['grant-only'].replace(/\s+/g, ',')) }),
  statePath: values.state,
  fresh: values.fresh,
});
sample.keepOnDelete(namesFrom(values['keep-on-delete']));
sample.ignoreEdits(namesFrom(values['ignore-edits']));
sample.leaveOutOfInfo(namesFrom(values['leave-out-of-info']));
console.log(`Sample Reddit listening on ${sample.url} (user u/${sample.username})`);

for (const signal of ['SIGINT', 'SIGTERM']) {
  process.on(signal, () => { sample.close().then(() => process.exit(0)); });
}
