// Test fixtures: a sample Reddit in this process and the real service as a child process on
// random loopback ports, with every response and log line kept for inspection.
import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { mkdtempSync, rmSync } from 'node:fs';
import { request } from 'node:http';
import { tmpdir } from 'node:os';
import { after, before } from 'node:test';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startSampleReddit } from '../../../tools/sample-reddit/server.mjs';
import { createPacer } from '../server/pacer.mjs';
import { createRedditApi } from '../server/reddit-api.mjs';
import { createRedditSession } from '../server/reddit-session.mjs';
import { loadSettings } from '../server/settings.mjs';
import { createMemoryStore } from '../server/token-store.mjs';

export { startSampleReddit };
export const APP_ORIGIN = 'veldane://localhost';
const ENTRY = join(dirname(fileURLToPath(import.meta.url)), '..', 'server', 'index.mjs');

/** @typedef {Awaited<ReturnType<typeof startSampleReddit>>} SampleReddit */
/** @typedef {{ status: number, headers: import('node:http').IncomingHttpHeaders, text: string, json: any }} Answer */

/**
 * @typedef {object} RawRequest
 * @property {string} [method]
 * @property {string} path
 * @property {Record<string, string>} [headers] replace the defaults (Host, Origin, Content-Type)
 * @property {string | Buffer} [body]
 */

/**
 * Sends one request with exactly the given headers (fetch would not let a test set Host).
 * @param {number} port
 * @param {RawRequest} options
 * @returns {Promise<Answer>}
 */
export function rawRequest(port, { method = 'GET', path, headers = {}, body }) {
  return new Promise((resolve, reject) => {
    let answered = false;
    const req = request({ host: '127.0.0.1', port, method, path, headers, setHost: false }, (res) => {
      answered = true;
      const chunks = /** @type {Buffer[]} */ ([]);
      res.on('data', (chunk) => chunks.push(chunk));
      res.on('end', () => {
        const text = Buffer.concat(chunks).toString('utf8');
        let json = null;
        try { json = JSON.parse(text); } catch { /* not JSON */ }
        resolve({ status: res.statusCode ?? 0, headers: res.headers, text, json });
      });
    });
    // A refused large body may close the connection while it is still being sent; the
    // answer may still arrive, so only a connection closed without one is a failure.
    req.on('error', (error) => {
      const code = /** @type {NodeJS.ErrnoException} */ (error).code;
      if (code !== 'EPIPE' && code !== 'ECONNRESET') reject(error);
    });
    req.on('close', () => { if (!answered) reject(new Error('the connection closed without an answer')); });
    if (body !== undefined) req.write(body);
    req.end();
  });
}

/**
 * The service as the shell starts it, with a caller token of its own unless the env sets
 * VELDANE_API_TOKEN (empty: none required).
 * @param {{ sample?: SampleReddit, env?: Record<string, string>, dataDir?: string, wrap?: string[] }} [options]
 *   wrap: a command that runs the service (given as its last arguments), such as one that
 *   prepares its directory first
 */
export async function startApi({ sample, env = {}, dataDir, wrap = [] } = {}) {
  const dir = dataDir ?? mkdtempSync(join(tmpdir(), 'veldane-api-test-'));
  const token = env.VELDANE_API_TOKEN ?? randomBytes(16).toString('hex');
  const [command, ...args] = [...wrap, process.execPath, ENTRY];
  const child = spawn(command, args, {
    cwd: dir,
    stdio: ['ignore', 'pipe', 'pipe'],
    env: {
      PATH: process.env.PATH,
      VELDANE_API_PORT: '0',
      VELDANE_CORS_ORIGIN: APP_ORIGIN,
      VELDANE_TOKEN_STORE: 'memory',
      VELDANE_BROWSER_COMMAND: 'none',
      VELDANE_API_TOKEN: token,
      ...(sample ? { VELDANE_REDDIT_CLIENT_ID: 'test-client', VELDANE_REDDIT_AUTH_BASE: sample.url, VELDANE_REDDIT_API_BASE: sample.url } : {}),
      ...env,
    },
  });
  /** @type {string[]} */
  const output = [];
  /** @type {string[]} */
  const answers = [];
  const port = await new Promise((resolve, reject) => {
    child.stdout.setEncoding('utf8');
    child.stderr.setEncoding('utf8');
    child.stderr.on('data', (text) => output.push(text));
    child.stdout.on('data', (text) => {
      output.push(text);
      const match = /listening on http:\/\/127\.0\.0\.1:(\d+)/.exec(text);
      if (match) resolve(Number(match[1]));
    });
    child.once('exit', (code) => reject(new Error(`service exited (${code}): ${output.join('')}`)));
  });
  const exited = new Promise((resolve) => child.once('exit', resolve));

  /** The headers of the app's page: its host, origin, JSON and the caller token. */
  const appHeaders = () => /** @type {Record<string, string>} */ ({
    host: `127.0.0.1:${port}`,
    origin: APP_ORIGIN,
    'content-type': 'application/json',
    ...(token ? { 'x-veldane-token': token } : {}),
  });

  /**
   * A request as the app sends it.
   * @param {string} method
   * @param {string} path
   * @param {unknown} [body]
   */
  async function call(method, path, body) {
    const answer = await rawRequest(port, {
      method,
      path,
      headers: appHeaders(),
      body: body === undefined ? (method === 'POST' ? '{}' : undefined) : JSON.stringify(body),
    });
    answers.push(answer.text);
    return answer;
  }

  return {
    port,
    dir,
    token,
    pid: child.pid,
    appHeaders,
    call,
    /** Follows an address the browser would be sent to (no Origin, as a navigation). */
    async visit(/** @type {string} */ url) {
      const target = new URL(url);
      const answer = await rawRequest(port, { path: `${target.pathname}${target.search}`, headers: { host: target.host } });
      answers.push(answer.text, String(answer.headers.location ?? ''));
      return answer;
    },
    /** Everything the service printed and answered so far. */
    transcript: () => [...output, ...answers].join('\n'),
    /** The first log line that passes the test, once the service has printed it. */
    async logLine(/** @type {(line: string) => boolean} */ test) {
      for (let attempt = 0; attempt < 100; attempt += 1) {
        const line = output.join('').split('\n').find(test);
        if (line) return line;
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
      return undefined;
    },
    /** Ends the service as a crash would (SIGKILL). */
    async kill() {
      child.kill('SIGKILL');
      await exited;
    },
    async stop() {
      child.kill('SIGTERM');
      await exited;
      if (!dataDir) rmSync(dir, { recursive: true, force: true });
    },
  };
}

/** @typedef {Awaited<ReturnType<typeof startApi>>} Api */

/**
 * Plays the user on the sample Reddit's authorize page.
 * @param {SampleReddit} sample
 * @param {string} authorizeUrl
 * @param {'Allow' | 'Decline'} choice
 * @param {string} [granted] the scopes Reddit grants, when not those asked for
 * @returns {Promise<string>} the address Reddit sends the browser back to
 */
export async function answerAuthorizePage(sample, authorizeUrl, choice, granted) {
  const params = new URL(authorizeUrl).searchParams;
  const page = await fetch(authorizeUrl);
  if (page.status !== 200) throw new Error(`authorize page answered ${page.status}`);
  const form = new URLSearchParams({
    client_id: params.get('client_id') ?? '',
    redirect_uri: params.get('redirect_uri') ?? '',
    state: params.get('state') ?? '',
    scope: granted ?? params.get('scope') ?? '',
    duration: params.get('duration') ?? '',
    authorize: choice,
  });
  const decided = await fetch(`${sample.url}/api/v1/authorize`, { method: 'POST', body: form, redirect: 'manual' });
  return decided.headers.get('location') ?? '';
}

/**
 * The whole sign-in through the app's sign-in window way.
 * @param {Api} api
 * @param {SampleReddit} sample
 * @param {'Allow' | 'Decline'} [choice]
 * @param {string} [granted] the scopes Reddit grants, when not those asked for
 * @returns {Promise<URL>} the completion address the service ends on
 */
export async function signIn(api, sample, choice = 'Allow', granted = undefined) {
  const start = await api.call('POST', '/api/auth/reddit/start');
  const callback = await answerAuthorizePage(sample, start.json.url, choice, granted);
  const completed = await api.visit(callback);
  return new URL(String(completed.headers.location));
}

/**
 * The service's Reddit session and API in this process, signed in to the sample Reddit, for
 * tests that build a part of the service around them.
 * @param {SampleReddit} sample
 */
export async function signedInParts(sample) {
  const settings = loadSettings({
    VELDANE_REDDIT_CLIENT_ID: 'test-client',
    VELDANE_REDDIT_AUTH_BASE: sample.url,
    VELDANE_REDDIT_API_BASE: sample.url,
    VELDANE_TOKEN_STORE: 'memory',
  }, tmpdir());
  const session = createRedditSession({ settings, clientId: () => settings.envClientId, store: createMemoryStore() });
  const api = createRedditApi({ settings, session, pacer: createPacer() });
  const redirect = 'http://127.0.0.1:1/callback';
  const authorize = `${sample.url}/api/v1/authorize?client_id=test-client&response_type=code&state=s&duration=permanent&scope=edit&redirect_uri=${encodeURIComponent(redirect)}`;
  const code = new URL(await answerAuthorizePage(sample, authorize, 'Allow')).searchParams.get('code') ?? '';
  const exchanged = await session.exchangeCode(code, redirect, Date.now() + 20_000);
  if (!('grant' in exchanged)) throw new Error('the sample Reddit refused the sign-in');
  session.adopt('sample_user', exchanged.grant);
  return { settings, session, api };
}

/** @typedef {import('../../../tools/sample-reddit/data.mjs').Thing} Thing */

/**
 * Hands out the sample user's items, each once over a test file, so that no test meets an
 * item another has changed.
 * @param {SampleReddit} sample
 */
export function itemPicker(sample) {
  /** @type {Set<string>} */
  const taken = new Set();
  /**
   * @param {number} count
   * @param {(thing: Thing) => boolean} [test] only items that pass
   * @returns {string[]} fullnames
   */
  return (count, test = () => true) => {
    const names = [...sample.things.values()]
      .filter((t) => t.author === 'sample_user' && !t.deleted && !taken.has(`${t.kind}_${t.id}`) && test(t))
      .slice(0, count)
      .map((t) => `${t.kind}_${t.id}`);
    for (const name of names) taken.add(name);
    if (names.length !== count) throw new Error(`the sample has only ${names.length} such items`);
    return names;
  };
}

/** Whether Reddit lets the account change the item's text. @param {Thing} thing */
export const editable = (thing) => thing.isSelf && !thing.archived && !thing.locked;

/**
 * The service, signed in to the sample Reddit, for the suite this is called in.
 * @param {() => SampleReddit} sample the suite's sample, once it has started
 * @returns {() => Api}
 */
export function signedInService(sample) {
  /** @type {Api} */
  let api;
  before(async () => {
    api = await startApi({ sample: sample() });
    await signIn(api, sample());
  });
  after(() => api.stop());
  return () => api;
}

/**
 * A clock and timers that move only when the test moves them; after each timer fires, what it
 * started is let finish before the next.
 * @param {number} [start] the clock's first reading, in ms since the epoch
 */
export function fakeTimers(start = 0) {
  let now = start;
  /** @type {{ at: number, run: () => void }[]} */
  let due = [];
  /** @type {(() => void)[]} */
  let onSet = [];
  return {
    now: () => now,
    /** @type {import('../server/timers.mjs').Timers} */
    timers: {
      set: (run, ms) => {
        const timer = { at: now + ms, run };
        due.push(timer);
        for (const wake of onSet) wake();
        onSet = [];
        return timer;
      },
      clear: (timer) => { due = due.filter((t) => t !== timer); },
    },
    /** The waits still to run out, in ms from now, soonest first. */
    pending: () => due.map((t) => t.at - now).sort((a, b) => a - b),
    /** Resolves once a timer waits: at once when one does. */
    waiting: () => (due.length > 0 ? Promise.resolve() : new Promise((resolve) => { onSet.push(() => resolve(undefined)); })),
    /**
     * @param {number} ms
     * @param {() => Promise<void>} settle
     */
    async advance(ms, settle) {
      const until = now + ms;
      for (;;) {
        const next = due.filter((t) => t.at <= until).sort((a, b) => a.at - b.at)[0];
        if (!next) break;
        due = due.filter((t) => t !== next);
        now = next.at;
        next.run();
        await settle();
      }
      now = until;
    },
  };
}
