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
  },
});

const itemCount = Number(values.items);
if (!Number.isInteger(itemCount) || itemCount < 1 || itemCount > 100_000) {
  console.error(`--items takes a whole number from 1 to 100000, not "${values.items}".`);
  process.exit(2);
}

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
});
sample.keepOnDelete(namesFrom(values['keep-on-delete']));
sample.ignoreEdits(namesFrom(values['ignore-edits']));
sample.leaveOutOfInfo(namesFrom(values['leave-out-of-info']));
console.log(`Sample Reddit listening on ${sample.url} (user u/${sample.username})`);

for (const signal of ['SIGINT', 'SIGTERM']) {
  process.on(signal, () => { sample.close().then(() => process.exit(0)); });
}
