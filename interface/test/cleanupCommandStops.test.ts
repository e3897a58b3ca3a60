/**
 * The cleanup command ended the hard ways a person's desktop ends it, as its own process against
 * the real local service and the sample Reddit: after each, and one more start, every item
 * Reddit deleted has its saved copy and its change in the history, nothing is left running,
 * and that start deletes nothing.
 */
import { spawn } from 'node:child_process';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { createApiClient, type ApiClient } from '../src/service/api';
import { NO_COPY_FILTERS } from '../src/service/savedCopies';
import { listRedditItems } from '../src/service/connectors';
import { systemTimers } from '../src/store/appEnvironment';
import { commandBundlePath } from './commandBundle';
import { answerInBrowser, startLiveServices, type LiveServices } from './liveServices';

const STARTUP_LIMIT_MS = 60_000;
const ROW_LIMIT_MS = 90_000;
const TOKEN = 'command-stops-test-token-0123456789abcdef';
const SAMPLE_ACCOUNT = 'reddit-live:u/sample_user';
const OLD_COMMENTS = ['--older-than', '300', '--type', 'comments', '--action', 'delete'];
/** Items the run has finished before it is ended. */
const DONE_BEFORE_THE_END = 3;

let services: LiveServices;
let api: ApiClient;

interface Ended {
  code: number | null;
  signal: NodeJS.Signals | null;
  out: string;
}

/** Runs the command; `end` is called once, when the run has finished `DONE_BEFORE_THE_END` items. */
function runCommand(args: string[], end?: (signal: (name: NodeJS.Signals) => void) => void): Promise<Ended> {
  const env = { PATH: process.env.PATH ?? '', TZ: process.env.TZ ?? '', VELDANE_API_URL: services.serviceUrl, VELDANE_API_TOKEN: TOKEN };
  const child = spawn(process.execPath, [commandBundlePath(), ...args], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  let ended = false;
  const heard = (text: string) => {
    out += text;
    const done = [...out.matchAll(/^(\d+)\/\d+ /gm)].length;
    if (!end || ended || done < DONE_BEFORE_THE_END) return;
    ended = true;
    end((name) => child.kill(name));
  };
  child.stdout.setEncoding('utf8').on('data', heard);
  child.stderr.setEncoding('utf8').on('data', heard);
  return new Promise((resolve) => child.once('close', (code, signal) => resolve({ code, signal, out })));
}

async function signIn(): Promise<void> {
  api = createApiClient({ baseUrl: services.serviceUrl, fetch, timers: systemTimers, apiToken: () => TOKEN, bridge: undefined });
  const login = (await api.requestLocalBrowserLogin()) as { url?: string };
  expect((await answerInBrowser(String(login.url))).searchParams.get('result')).toBe('connected');
}

const listedIds = async (): Promise<string[]> =>
  (await listRedditItems(api, { service: 'reddit', accountId: '', contentType: 'all', from: '', to: '' })).items.map((item) => item.remoteId);

beforeAll(async () => {
  // Each delete takes a moment, so that the run is still going when it is ended.
  services = await startLiveServices({ sampleArgs: ['--latency', '40'], apiToken: TOKEN });
  await signIn();
}, STARTUP_LIMIT_MS);
afterAll(() => services?.stop());

/** `service` is how the service ends with the command, when it does: the shell's sidecar ends with the shell. */
const ROWS: { name: string; end: (signal: (name: NodeJS.Signals) => void) => void; service?: NodeJS.Signals; recordsItself: boolean | 'maybe' }[] = [
  { name: 'its terminal closed (SIGHUP)', end: (signal) => signal('SIGHUP'), recordsItself: true },
  { name: 'its shell killed (SIGKILL), the service with it', end: (signal) => signal('SIGKILL'), service: 'SIGKILL', recordsItself: false },
  // A logout: whether the command records itself before the service is gone is a race.
  { name: 'a logout (SIGTERM to the command and the service at once)', end: (signal) => signal('SIGTERM'), service: 'SIGTERM', recordsItself: 'maybe' },
  {
    name: 'Ctrl-C twice, 50 ms apart',
    end: (signal) => {
      signal('SIGINT');
      setTimeout(() => signal('SIGINT'), 50);
    },
    recordsItself: false,
  },
];

describe('a cleanup ended the hard way', () => {
  it.each(ROWS)('$name: the next start records what it did, and deletes nothing', async ({ end, service, recordsItself }) => {
    const before = await listedIds();
    let serviceEnded: Promise<void> = Promise.resolve();
    const ended = await runCommand([...OLD_COMMENTS, '--yes'], (signal) => {
      end(signal);
      if (service) serviceEnded = services.endService(service);
    });
    await serviceEnded;
    // The process is gone, by its own exit or by the signal.
    expect(ended.code !== null || ended.signal !== null).toBe(true);

    // The next start of the command starts a service of its own.
    await services.restartService();
    await signIn();
    const afterRun = await listedIds();
    const gone = before.filter((id) => !afterRun.includes(id));
    expect(gone.length).toBeGreaterThanOrEqual(DONE_BEFORE_THE_END);

    const next = await runCommand(OLD_COMMENTS);
    expect(next.code, next.out).toBe(0);
    const sentence = /A cleanup did not finish: (\d+) items? (?:was|were) changed before it ended\./.exec(next.out);
    if (recordsItself === true) expect(sentence, next.out).toBeNull();
    if (recordsItself === false) expect(sentence, next.out).not.toBeNull();
    if (sentence) expect(Number(sentence[1])).toBeLessThanOrEqual(gone.length);
    expect(await listedIds(), 'the next start deleted nothing').toEqual(afterRun);

    const copied = new Set((await api.fetchSavedCopies(NO_COPY_FILTERS, 0, 1000)).records.map((record) => record.item.remoteId));
    const changed = new Set((await api.fetchChangedItems(SAMPLE_ACCOUNT)).map((entry) => entry.id));
    expect(gone.filter((id) => !copied.has(id)), 'deleted without a saved copy').toEqual([]);
    expect(gone.filter((id) => !changed.has(id)), 'deleted without its change in the history').toEqual([]);
  }, ROW_LIMIT_MS);
});
