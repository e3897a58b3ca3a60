#!/usr/bin/env node
// Starts the sample Reddit on a loopback port and prints its address on the first line.
import { parseArgs } from 'node:util';
import { startSampleReddit } from './server.mjs';

const { values } = parseArgs({
  options: {
    port: { type: 'string', default: '0' },
    allowance: { type: 'string', default: '600' },
    window: { type: 'string', default: '600' },
    latency: { type: 'string', default: '0' },
    'failure-rate': { type: 'string', default: '0' },
    seed: { type: 'string', default: '20240601' },
    // Fullnames, comma-separated, whose delete Reddit acknowledges and ignores.
    'keep-on-delete': { type: 'string', default: '' },
    // Client ids, comma-separated, whose token requests are refused as an unapproved app's.
    'refuse-client': { type: 'string', default: '' },
  },
});

/** @param {string} text comma-separated */
const list = (text) => text.split(',').map((name) => name.trim()).filter(Boolean);

const sample = await startSampleReddit({
  port: Number(values.port),
  allowance: Number(values.allowance),
  windowSeconds: Number(values.window),
  latencyMs: Number(values.latency),
  failureRate: Number(values['failure-rate']),
  seed: Number(values.seed),
  refusedClientIds: list(values['refuse-client']),
});
sample.keepOnDelete(list(values['keep-on-delete']));
console.log(`Sample Reddit listening on ${sample.url} (user u/${sample.username})`);

for (const signal of ['SIGINT', 'SIGTERM']) {
  process.on(signal, () => { sample.close().then(() => process.exit(0)); });
}
