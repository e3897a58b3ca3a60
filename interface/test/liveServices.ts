/**
 * The local API service and the sample Reddit as real processes on free loopback ports, and the
 * network layer the page has in the app's web view, for tests that drive the service through
 * the interface's own client.
 */
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import type { Fetch } from '../src/core/environment';

/**
 * The checkout's top folder, the one holding `dev`; found by walking up so that this module
 * works as well bundled into a benchmark as where it is.
 */
function findRoot(from: string): string {
  for (let dir = from; ; dir = dirname(dir)) {
    if (existsSync(join(dir, 'dev')) && existsSync(join(dir, 'interface'))) return dir;
    if (dirname(dir) === dir) throw new Error(`No Veldane checkout above ${from}.`);
  }
}

export const ROOT = findRoot(dirname(fileURLToPath(import.meta.url)));
export const INTERFACE_DIR = join(ROOT, 'interface');
const SERVICE_DIR = join(ROOT, 'resources', 'veldane-api');
export const SERVICE_ENTRY = join(SERVICE_DIR, 'server', 'index.mjs');
export const SAMPLE_ENTRY = join(ROOT, 'tools', 'sample-reddit', 'main.mjs');
const SAMPLE_DATA = join(ROOT, 'tools', 'sample-reddit', 'data.mjs');
// The service's only native dependency; without it the service cannot start at all.
const SERVICE_DEPENDENCY = join(SERVICE_DIR, 'node_modules', 'better-sqlite3');

/** The origin of the app's packaged page. */
export const PAGE_ORIGIN = 'veldane://localhost';
const READY_LIMIT_MS = 15_000;

export interface RunningProcess {
  url: string;
  /** Everything the process printed so far, for failure messages. */
  output(): string;
  stop(): Promise<void>;
  /** Ends it with `signal`, as a crash, a kill or a logout would, and waits until it is gone. */
  end(signal: NodeJS.Signals): Promise<void>;
}

/** Starts `node entry`, and answers once it prints the loopback address it listens on. */
export function startNodeProcess(entry: string, args: string[], env: Record<string, string>, cwd: string): Promise<RunningProcess> {
  const child = spawn(process.execPath, [entry, ...args], { cwd, env, stdio: ['ignore', 'pipe', 'pipe'] });
  const printed: string[] = [];
  const exited = new Promise<void>((resolve) => child.once('exit', () => resolve()));
  const end = async (signal: NodeJS.Signals) => {
    if (child.exitCode === null && child.signalCode === null) child.kill(signal);
    await exited;
  };
  const stop = () => end('SIGTERM');
  return new Promise((resolve, reject) => {
    const giveUp = setTimeout(() => {
      void stop();
      reject(new Error(`${entry} did not start in time:\n${printed.join('')}`));
    }, READY_LIMIT_MS);
    const collect = (text: string) => {
      printed.push(text);
      const address = /listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(printed.join(''));
      if (address) {
        clearTimeout(giveUp);
        resolve({ url: address[1]!, output: () => printed.join(''), stop, end });
      }
    };
    child.stdout.setEncoding('utf8').on('data', collect);
    child.stderr.setEncoding('utf8').on('data', collect);
    child.once('exit', (code) => {
      clearTimeout(giveUp);
      reject(new Error(`${entry} exited (${code}) before it listened:\n${printed.join('')}`));
    });
  });
}

/**
 * The fullname of the newest item the sample Reddit makes with its default seed, read from its
 * own generator, so that a test can name it before the sample starts (`--keep-on-delete`).
 */
export async function newestSampleItem(): Promise<string> {
  const { generateThings } = (await import(pathToFileURL(SAMPLE_DATA).href)) as { generateThings(): { kind: string; id: string }[] };
  const [newest] = generateThings();
  return `${newest!.kind}_${newest!.id}`;
}

export interface LiveServices {
  /** Changes when the service is started again. */
  serviceUrl: string;
  /** Ends the service with `signal`, unless it is gone already, and starts it again on the same history. */
  restartService(signal?: NodeJS.Signals): Promise<void>;
  /** Ends the service with `signal`, as its shell's end would. */
  endService(signal: NodeJS.Signals): Promise<void>;
  sampleUrl: string;
  /** Stops the sample Reddit alone, leaving the service without it. */
  stopSample(): Promise<void>;
  /** The service's working directory: its history database and run records. */
  dataDir: string;
  /** What both processes printed so far, for failure messages. */
  output(): string;
  stop(): Promise<void>;
}

export interface LiveServiceOptions {
  /** The service's port; a free one unless given. */
  apiPort?: number;
  /** The page origin the service answers. */
  pageOrigin?: string;
  /** 'browser' signs in through the default browser (which opens nothing), 'window' through the app's window. */
  signIn?: 'browser' | 'window';
  /** The Reddit app's client id from the environment; empty for none. */
  clientId?: string;
  /** Extra arguments for the sample Reddit, such as ['--latency', '50']. */
  sampleArgs?: string[];
  /** The caller token the service demands; none unless given. */
  apiToken?: string;
}

/**
 * The sample Reddit, then the service against it in a fresh working directory, with the
 * memory token store so that it never meets the system keyring.
 */
export async function startLiveServices(options: LiveServiceOptions = {}): Promise<LiveServices> {
  const { apiPort = 0, pageOrigin = PAGE_ORIGIN, signIn = 'browser', clientId = 'contract-test-client', sampleArgs = [], apiToken } = options;
  if (!existsSync(SERVICE_DEPENDENCY)) {
    throw new Error(
      `The local API service's npm packages are missing (${SERVICE_DEPENDENCY}). ` +
        'Run ./dev setup, or npm ci in resources/veldane-api, before these tests.',
    );
  }
  const workingDir = mkdtempSync(join(tmpdir(), 'veldane-services-'));
  const baseEnv = { PATH: process.env.PATH ?? '' };
  const started: RunningProcess[] = [];
  const stop = async () => {
    await Promise.all(started.map((running) => running.stop()));
    rmSync(workingDir, { recursive: true, force: true });
  };
  try {
    const sample = await startNodeProcess(SAMPLE_ENTRY, ['--port', '0', ...sampleArgs], baseEnv, workingDir);
    started.push(sample);
    const startService = () =>
      startNodeProcess(
        SERVICE_ENTRY,
        [],
        {
          ...baseEnv,
          VELDANE_API_PORT: String(apiPort),
          VELDANE_CORS_ORIGIN: pageOrigin,
          VELDANE_TOKEN_STORE: 'memory',
          ...(signIn === 'browser' && { VELDANE_SIGNIN: 'browser', VELDANE_BROWSER_COMMAND: 'none' }),
          VELDANE_REDDIT_CLIENT_ID: clientId,
          // No system-wide Reddit app of this machine reaches the tests.
          VELDANE_SYSTEM_CONFIG_DIR: join(workingDir, 'system'),
          VELDANE_REDDIT_AUTH_BASE: sample.url,
          VELDANE_REDDIT_API_BASE: sample.url,
          ...(apiToken && { VELDANE_API_TOKEN: apiToken }),
        },
        workingDir,
      );
    let service = await startService();
    started.push(service);
    const services: LiveServices = {
      serviceUrl: service.url,
      async restartService(signal = 'SIGTERM') {
        await service.end(signal);
        service = await startService();
        started.push(service);
        services.serviceUrl = service.url;
      },
      endService: (signal) => service.end(signal),
      sampleUrl: sample.url,
      stopSample: sample.stop,
      dataDir: workingDir,
      output: () => started.map((running) => running.output()).join('\n'),
      stop,
    };
    return services;
  } catch (failure) {
    await stop();
    throw failure;
  }
}

/**
 * Fetch as a page of `origin` has it: every request sends Content-Type application/json, so
 * each is preceded by a preflight, and an answer that does not name the page's origin cannot
 * be read - the web view reports a network error instead.
 */
export function pageFetch(origin: string): Fetch {
  return async (input, init = {}) => {
    const headers = new Headers(init.headers);
    const preflight = await fetch(input, {
      method: 'OPTIONS',
      headers: {
        Origin: origin,
        'Access-Control-Request-Method': init.method ?? 'GET',
        'Access-Control-Request-Headers': [...headers.keys()].join(','),
      },
    });
    const allowedHeaders = (preflight.headers.get('access-control-allow-headers') ?? '').toLowerCase().split(/\s*,\s*/);
    if (!preflight.ok || !allowsOrigin(preflight, origin) || [...headers.keys()].some((name) => !allowedHeaders.includes(name))) {
      throw new TypeError(`Preflight for ${input} was refused (${preflight.status}).`);
    }
    headers.set('Origin', origin);
    const response = await fetch(input, { ...init, headers });
    if (!allowsOrigin(response, origin)) throw new TypeError(`Answer from ${input} does not allow ${origin}.`);
    return response;
  };
}

const allowsOrigin = (response: Response, origin: string) => response.headers.get('access-control-allow-origin') === origin;

/**
 * Plays the user in the browser on the sample Reddit's authorize page: submits its form with
 * the choice and follows the redirects back to the service. Returns the address it ends on.
 */
export async function answerInBrowser(authorizeUrl: string, choice: 'Allow' | 'Decline' = 'Allow'): Promise<URL> {
  const page = await fetch(authorizeUrl);
  if (!page.ok) throw new Error(`The authorize page answered ${page.status}.`);
  const html = await page.text();
  const action = /<form[^>]*action="([^"]+)"/.exec(html)?.[1];
  if (!action) throw new Error('The authorize page has no form.');
  const form = new URLSearchParams();
  for (const [, name, value] of html.matchAll(/<input type="hidden" name="([^"]+)" value="([^"]*)">/g)) {
    form.set(name!, decodeHtml(value!));
  }
  form.set('authorize', choice);
  // The address may be a start page that redirected to the authorize page.
  const landed = await fetch(new URL(action, page.url), { method: 'POST', body: form });
  if (!landed.ok) throw new Error(`The sign-in ended on ${landed.url} with status ${landed.status}.`);
  return new URL(landed.url);
}

/** The authorize page writes every special character as a numeric entity. */
function decodeHtml(text: string): string {
  return text.replace(/&#(\d+);/g, (_, code: string) => String.fromCharCode(Number(code)));
}
