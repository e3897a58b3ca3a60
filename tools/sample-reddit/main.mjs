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
    latency: { type: 'string', default: '0' },
    'failure-rate': { type: 'string', default: '0' },
    seed: { type: 'string', default: '20240601' },
    // Fullnames, comma-separated, whose delete Reddit acknowledges and ignores.
    'keep-on-delete': { type: 'string', default: '' },
    // Fullnames whose edit Reddit acknowledges and ignores.
    'ignore-edits': { type: 'string', default: '' },
    // Fullnames /api/info never returns.
    'leave-out-of-info': { type: 'string', default: '' },
  },
});

const sample = await startSampleReddit({
  port: Number(values.port),
  allowance: Number(values.allowance),
  windowSeconds: Number(values.window),
  latencyMs: Number(values.latency),
  failureRate: Number(values['failure-rate']),
  seed: Number(values.seed),
});
sample.keepOnDelete(namesFrom(values['keep-on-delete']));
sample.ignoreEdits(namesFrom(values['ignore-edits']));
sample.leaveOutOfInfo(namesFrom(values['leave-out-of-info']));
console.log(`Sample Reddit listening on ${sample.url} (user u/${sample.username})`);

for (const signal of ['SIGINT', 'SIGTERM']) {
  process.on(signal, () => { sample.close().then(() => process.exit(0)); });
}
