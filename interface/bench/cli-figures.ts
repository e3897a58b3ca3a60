/**
 * Figures of the cleanup command against the sample Reddit answering at once (no pacing), run
 * inside tools/isolated with a keyring of its own, where the sign-in outlives each command's
 * sidecar:
 *  - start: `veldane_desktop --cleanup` (a preview) from its start to the first Reddit call,
 *    sidecar start included, next to the window app's start to a healthy sidecar, medians of
 *    RUNS. The first Reddit call is the first request a recording proxy in front of the
 *    sample's API hears; sign-in goes to the sample itself, so every request the proxy hears is
 *    one the service made for the command.
 *  - own time: the command's CPU time (user + system, as its parent shell's `times` reads it)
 *    per item over 1,000 deletes, next to the same command's preview of them.
 *  - the durable copy: 1,000 deletes with saved copies next to 1,000 with `--no-copy`, each on
 *    a fresh sample and history: time per item, the bytes the command sent the service per item
 *    (request lines, headers and bodies, as a relay in front of the service hears them), and
 *    the history's growth on disk.
 */
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import http from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createApiClient } from '../src/service/api';
import { systemTimers } from '../src/store/appEnvironment';
import { answerInBrowser, INTERFACE_DIR, ROOT, SAMPLE_ENTRY, SERVICE_ENTRY, startNodeProcess, type RunningProcess } from '../test/liveServices';

const RUNS = Number(process.env.RUNS ?? 5);
const ITEMS = 1000;
const TOKEN = 'cli-figures-token-0123456789abcdef0123';
const CLIENT_ID = 'veldane-sample';
const APP = join(process.env.BUILD_DIR ?? join(ROOT, 'build'), 'shell', 'veldane_desktop');
const PROGRAM = join(INTERFACE_DIR, 'dist-cli', 'veldane-cleanup.mjs');
const HEALTH_URL = 'http://127.0.0.1:8787/api/health';
const LIMIT_MS = 60_000;
const PREVIEW = ['--action', 'delete', '--from', '1990-01-01', '--to', '2100-12-31', '--json'];

const median = (values: number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length / 2;
  return sorted.length % 2 ? sorted[Math.floor(middle)]! : (sorted[middle - 1]! + sorted[middle]!) / 2;
};
const load = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
const pause = (ms: number) => new Promise((wake) => setTimeout(wake, ms));

interface Relay {
  url: string;
  /** The first request since the last reset. */
  firstCall(): { at: number; path: string } | null;
  reset(): void;
  /** The bytes of every request so far as its caller sent them: request line, headers and body. */
  sent(): number;
  close(): void;
}

/**
 * Forwards to `target`, noting the first request of each round and counting what callers send.
 * The service answers only requests addressed to itself, so the Host header is the target's on
 * the way on.
 */
async function relayTo(target: string): Promise<Relay> {
  let first: { at: number; path: string } | null = null;
  let sent = 0;
  const server = http.createServer((request, response) => {
    first ??= { at: performance.now(), path: `${request.method} ${request.url}` };
    const { rawHeaders } = request;
    sent += Buffer.byteLength(`${request.method} ${request.url} HTTP/${request.httpVersion}\r\n\r\n`);
    for (let at = 0; at < rawHeaders.length; at += 2) sent += Buffer.byteLength(`${rawHeaders[at]}: ${rawHeaders[at + 1]}\r\n`);
    request.on('data', (chunk: Buffer) => (sent += chunk.length));
    const headers = { ...request.headers, host: new URL(target).host };
    const onward = http.request(new URL(request.url!, target), { method: request.method, headers }, (answer) => {
      response.writeHead(answer.statusCode!, answer.headers);
      answer.pipe(response);
    });
    onward.on('error', () => response.destroy());
    request.pipe(onward);
  });
  await new Promise<void>((listening) => server.listen(0, '127.0.0.1', listening));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}`,
    firstCall: () => first,
    reset: () => (first = null),
    sent: () => sent,
    close: () => server.close(),
  };
}

/** Whether the sidecar answers its health probe now. */
const healthy = () =>
  new Promise<boolean>((answer) => {
    const asked = http.get(HEALTH_URL, { agent: false }, (response) => {
      response.resume();
      answer(response.statusCode === 200);
    });
    asked.on('error', () => answer(false));
  });

/** A process and every process below it, ended at once, so the next start meets no sidecar. */
function killTree(pid: number): void {
  const tree = (id: number): number[] => {
    let children: number[] = [];
    try {
      children = execFileSync('ps', ['-o', 'pid=', '--ppid', String(id)], { encoding: 'utf8' }).split('\n').filter(Boolean).map(Number);
    } catch {
      // No children.
    }
    return [id, ...children.flatMap(tree)];
  };
  for (const id of tree(pid)) {
    try {
      process.kill(id, 'SIGKILL');
    } catch {
      // Already gone.
    }
  }
}

async function untilFreed(): Promise<void> {
  const deadline = Date.now() + LIMIT_MS;
  while (await healthy()) {
    if (Date.now() > deadline) throw new Error('The sidecar outlived its app.');
    await pause(20);
  }
}

/** The window from its start to the first healthy answer of its sidecar. */
async function windowStart(env: NodeJS.ProcessEnv): Promise<number> {
  const started = performance.now();
  const app = spawn(APP, [], { env, stdio: 'ignore' });
  const ended = new Promise((exited) => app.once('exit', exited));
  try {
    while (!(await healthy())) {
      if (performance.now() - started > LIMIT_MS) throw new Error('The window app never had a healthy sidecar.');
      if (app.exitCode !== null) throw new Error(`The window app ended (${app.exitCode}) before its sidecar was healthy.`);
      await pause(2);
    }
    return performance.now() - started;
  } finally {
    killTree(app.pid!);
    // Its instance lock goes with it.
    await ended;
    await untilFreed();
  }
}

/** `--cleanup` from its start to the first Reddit call the proxy hears; it runs to its end. */
async function commandStart(env: NodeJS.ProcessEnv, proxy: Relay): Promise<{ ms: number; path: string }> {
  proxy.reset();
  const started = performance.now();
  const command = spawn(APP, ['--cleanup', ...PREVIEW], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let errors = '';
  command.stderr.setEncoding('utf8').on('data', (text: string) => (errors += text));
  const code = await new Promise<number | null>((ended) => command.once('close', ended));
  const first = proxy.firstCall();
  if (code !== 0 || !first) throw new Error(`The cleanup preview ended with ${code} and ${first ? 'a' : 'no'} Reddit call: ${errors}`);
  return { ms: first.at - started, path: first.path };
}

/** The command run directly against a service, and the CPU time it took. */
function timedCommand(serviceUrl: string, args: string[], outDir: string): { cpuMs: number; summary: Record<string, number> } {
  const out = join(outDir, 'command.out');
  // `times` prints the shell's then its children's user and system time: the command's alone.
  const shown = execFileSync('bash', ['-c', 'node "$@" >"$OUT"; code=$?; times; exit $code', 'bash', PROGRAM, ...args], {
    env: { ...process.env, VELDANE_API_URL: serviceUrl, VELDANE_API_TOKEN: TOKEN, OUT: out },
    encoding: 'utf8',
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const children = shown.trim().split('\n').at(-1)!;
  const cpuMs = [...children.matchAll(/(\d+)m([\d.]+)s/g)].reduce((sum, [, min, sec]) => sum + (Number(min) * 60 + Number(sec)) * 1000, 0);
  const summary = JSON.parse(readFileSync(out, 'utf8').trim().split('\n').at(-1)!) as Record<string, number>;
  return { cpuMs, summary };
}

/** The history database's bytes on disk, once the service that wrote it has ended. */
const historyBytes = (dataDir: string) => statSync(join(dataDir, 'veldane-history.sqlite3')).size;

interface CopyCost {
  deleted: number;
  msPerItem: number;
  bytesPerItem: number;
  /** The whole history's size over the items: the runs differ only in their copies. */
  historyBytesPerItem: number;
}

/** One run of `args` on a fresh sample and history, the command's requests counted on the way. */
async function deleteRun(base: NodeJS.ProcessEnv, work: string, args: string[]): Promise<CopyCost> {
  const dir = mkdtempSync(join(work, 'copy-cost-'));
  const sample = await startNodeProcess(SAMPLE_ENTRY, ['--port', '0', '--items', String(ITEMS), '--allowance', '1000000'], { PATH: process.env.PATH ?? '' }, dir);
  const env = { ...base, VELDANE_REDDIT_AUTH_BASE: sample.url, VELDANE_REDDIT_API_BASE: sample.url, VELDANE_SIGNIN: 'browser', VELDANE_BROWSER_COMMAND: 'none' };
  const service = await startService(env, dir);
  const relay = await relayTo(service.url);
  let ran: Omit<CopyCost, 'historyBytesPerItem'>;
  try {
    await signIn(service.url);
    const started = performance.now();
    const command = spawn(process.execPath, [PROGRAM, ...args], {
      env: { ...process.env, VELDANE_API_URL: relay.url, VELDANE_API_TOKEN: TOKEN },
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    let out = '';
    command.stdout.setEncoding('utf8').on('data', (text: string) => (out += text));
    const code = await new Promise<number | null>((ended) => command.once('close', ended));
    const ms = performance.now() - started;
    const deleted = (JSON.parse(out.trim().split('\n').at(-1)!) as Record<string, number>).deleted;
    if (code !== 0 || !deleted) throw new Error(`The run ended with ${code} after ${deleted} deletes: ${out.slice(-2000)}`);
    ran = { deleted, msPerItem: ms / deleted, bytesPerItem: relay.sent() / deleted };
  } finally {
    relay.close();
    await service.stop();
    await sample.stop();
  }
  return { ...ran, historyBytesPerItem: historyBytes(dir) / ran.deleted };
}

async function copyCost(base: NodeJS.ProcessEnv, work: string): Promise<void> {
  const apply = [...PREVIEW, '--yes'];
  const copied = await deleteRun(base, work, apply);
  const bare = await deleteRun(base, work, [...apply, '--no-copy']);
  const row = (name: string, cost: CopyCost) =>
    `  ${name}: ${cost.msPerItem.toFixed(2)} ms, ${cost.bytesPerItem.toFixed(0)} request bytes, ${cost.historyBytesPerItem.toFixed(0)} history bytes per item (${cost.deleted} deletes)`;
  console.log(`The durable copy's cost, sample answering at once (load average ${load()}):`);
  console.log(row('with saved copies', copied));
  console.log(row('--no-copy        ', bare));
  console.log(
    `  a copy costs ${(copied.msPerItem - bare.msPerItem).toFixed(2)} ms, ${(copied.bytesPerItem - bare.bytesPerItem).toFixed(0)} request bytes ` +
      `and ${(copied.historyBytesPerItem - bare.historyBytesPerItem).toFixed(0)} history bytes per item`,
  );
}

async function startService(env: NodeJS.ProcessEnv, dataDir: string): Promise<RunningProcess> {
  return startNodeProcess(SERVICE_ENTRY, [], { ...(env as Record<string, string>), VELDANE_API_PORT: '0', VELDANE_API_TOKEN: TOKEN }, dataDir);
}

async function signIn(serviceUrl: string): Promise<void> {
  const api = createApiClient({ baseUrl: serviceUrl, fetch, timers: systemTimers, apiToken: () => TOKEN, bridge: undefined });
  const login = (await api.requestLocalBrowserLogin()) as { url?: string };
  const landed = await answerInBrowser(String(login.url));
  if (landed.searchParams.get('result') !== 'connected') throw new Error(`The sample Reddit did not sign in: ${landed}`);
}

async function main(): Promise<void> {
  if (!existsSync(PROGRAM)) throw new Error(`${PROGRAM} is missing: npm run build:cli first.`);
  const work = mkdtempSync(join(tmpdir(), 'veldane-cli-figures-'));
  const dataHome = join(work, 'data');
  const dataDir = join(dataHome, 'app.veldane.desktop');
  mkdirSync(dataDir, { recursive: true });
  const sample = await startNodeProcess(SAMPLE_ENTRY, ['--port', '0', '--items', String(ITEMS), '--allowance', '1000000'], { PATH: process.env.PATH ?? '' }, work);
  const proxy = await relayTo(sample.url);
  const base: NodeJS.ProcessEnv = {
    ...process.env,
    XDG_DATA_HOME: dataHome,
    VELDANE_REDDIT_CLIENT_ID: CLIENT_ID,
    VELDANE_REDDIT_AUTH_BASE: sample.url,
    VELDANE_REDDIT_API_BASE: sample.url,
    VELDANE_SYSTEM_CONFIG_DIR: join(work, 'system'),
  };
  try {
    const signing = await startService({ ...base, VELDANE_SIGNIN: 'browser', VELDANE_BROWSER_COMMAND: 'none' }, dataDir);
    try {
      await signIn(signing.url);
    } finally {
      await signing.stop();
    }

    if (existsSync(APP)) {
      const windows: number[] = [];
      const commands: number[] = [];
      let firstPath = '';
      const throughProxy = { ...base, VELDANE_REDDIT_API_BASE: proxy.url };
      for (let run = 0; run < RUNS; run += 1) {
        windows.push(await windowStart(base));
        const command = await commandStart(throughProxy, proxy);
        commands.push(command.ms);
        firstPath = command.path;
      }
      const [window, command] = [median(windows), median(commands)];
      console.log(`Cleanup command start, median of ${RUNS} (load average ${load()}):`);
      console.log(`  window app start to a healthy sidecar: ${window.toFixed(0)} ms (${windows.map((ms) => ms.toFixed(0)).join(', ')})`);
      console.log(`  --cleanup start to the first Reddit call (${firstPath}): ${command.toFixed(0)} ms (${commands.map((ms) => ms.toFixed(0)).join(', ')})`);
      console.log(`  ratio ${(command / window).toFixed(2)} x (target at most 1.5 x)`);
    } else {
      console.log(`Cleanup command start: skipped, ${APP} is not built (./dev build).`);
    }

    const service = await startService(base, dataDir);
    try {
      const preview = timedCommand(service.url, PREVIEW, work);
      const applied = timedCommand(service.url, [...PREVIEW, '--no-copy', '--yes'], work);
      const deleted = applied.summary.deleted!;
      console.log(`Cleanup command's own time, ${deleted} deletes of ${applied.summary.matched} matched, sample answering at once (load average ${load()}):`);
      console.log(`  CPU time: ${applied.cpuMs.toFixed(0)} ms for the run, ${preview.cpuMs.toFixed(0)} ms for its preview (start-up, listing, planning, recording)`);
      console.log(`  per item: ${(applied.cpuMs / deleted).toFixed(2)} ms the whole run, ${((applied.cpuMs - preview.cpuMs) / deleted).toFixed(2)} ms beyond the preview (target at most 5 ms)`);
    } finally {
      await service.stop();
    }
    await copyCost(base, work);
  } finally {
    proxy.close();
    await sample.stop();
    rmSync(work, { recursive: true, force: true });
  }
}

await main();
