// `veldane_desktop --cleanup --action delete ... --yes --json` as a user runs it against the
// sample Reddit, ended the ways a desktop ends it once some items are deleted. After each, and
// one more start: every item Reddit deleted has its saved copy and its change in the history,
// the run is recorded once, nothing it started is left running, and that start deletes nothing.
// Run inside resources/veldane-api/test/with-keyring.sh (the sign-in outlives each sidecar),
// with VELDANE_DESKTOP naming the built shell.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { signIn, startApi, startSampleReddit } from '../../resources/veldane-api/test/helpers.mjs';

const APP = process.env.VELDANE_DESKTOP ?? '';
const SERVICE_DIR = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'resources', 'veldane-api');
const Database = createRequire(join(SERVICE_DIR, 'package.json'))('better-sqlite3');
const ACCOUNT = 'reddit-live:u/sample_user';
const OLD_COMMENTS = ['--action', 'delete', '--older-than', '300', '--type', 'comments'];
/** Deletes Reddit has done in a run before it is ended. */
const DELETED_BEFORE_THE_END = 30;
const ROW_LIMIT_MS = 120_000;
const GONE_LIMIT_MS = 30_000;
const API_PORT = 8787;

const work = mkdtempSync(join(tmpdir(), 'veldane-hard-stops-'));
const dataHome = join(work, 'data');
const dataDir = join(dataHome, 'app.veldane.desktop');
/** @type {Awaited<ReturnType<typeof startSampleReddit>>} */
let sample;

/** What the shell's sidecar and a service of the test's own need to meet the keyring and the sample. */
const appEnv = () => ({
  PATH: process.env.PATH ?? '',
  HOME: process.env.HOME ?? work,
  DBUS_SESSION_BUS_ADDRESS: process.env.DBUS_SESSION_BUS_ADDRESS ?? '',
  XDG_RUNTIME_DIR: process.env.XDG_RUNTIME_DIR ?? '',
  XDG_DATA_HOME: dataHome,
  VELDANE_REDDIT_CLIENT_ID: 'test-client',
  VELDANE_REDDIT_AUTH_BASE: sample.url,
  VELDANE_REDDIT_API_BASE: sample.url,
  VELDANE_SYSTEM_CONFIG_DIR: join(work, 'system'),
});

/** A service of the test's own on the app's history, while no shell runs. */
const historyService = () => startApi({ sample, dataDir, env: { ...appEnv(), VELDANE_TOKEN_STORE: 'keyring' } });

const deletedOnReddit = () => new Set([...sample.things.values()].filter((thing) => thing.deleted).map((thing) => `${thing.kind}_${thing.id}`));

const pause = (/** @type {number} */ ms) => new Promise((wake) => setTimeout(wake, ms));

/** Waits for `fact` to hold, looking every few milliseconds; false once `limitMs` passed. */
async function eventually(/** @type {() => boolean | Promise<boolean>} */ fact, limitMs = GONE_LIMIT_MS) {
  const deadline = Date.now() + limitMs;
  while (!(await fact())) {
    if (Date.now() > deadline) return false;
    await pause(10);
  }
  return true;
}

/** A process by its id and start time, so that a reused id is not taken for it. */
const identity = (/** @type {number} */ pid) => {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    // A zombie has ended; only its parent has not read its status yet.
    return fields[0] === 'Z' ? null : { ppid: Number(fields[1]), started: fields[19] };
  } catch {
    return null;
  }
};

/** Every process below `root`, with its command line. */
function descendants(/** @type {number} */ root) {
  const parents = new Map();
  for (const name of readdirSync('/proc')) {
    const known = /^\d+$/.test(name) ? identity(Number(name)) : null;
    if (known) parents.set(Number(name), known);
  }
  const below = [];
  for (let layer = [root]; layer.length > 0; ) {
    layer = [...parents].filter(([, known]) => layer.includes(known.ppid)).map(([pid]) => pid);
    for (const pid of layer) {
      let command = '';
      try {
        command = readFileSync(`/proc/${pid}/cmdline`, 'utf8').replaceAll('\0', ' ');
      } catch {
        // Gone meanwhile.
      }
      below.push({ pid, started: parents.get(pid).started, command });
    }
  }
  return below;
}

const stillRunning = (/** @type {{ pid: number, started: string }} */ process) => identity(process.pid)?.started === process.started;

const portListens = () =>
  new Promise((answer) => {
    const socket = connect(API_PORT, '127.0.0.1');
    socket.once('connect', () => {
      socket.destroy();
      answer(true);
    });
    socket.once('error', () => answer(false));
  });

/**
 * Starts the shell as a terminal does, leading its own process group; once Reddit has deleted
 * `DELETED_BEFORE_THE_END` items, `end` gets it and the processes it started. Answers with
 * every process seen below it while it ran.
 * @param {string[]} args
 * @param {(shell: import('node:child_process').ChildProcess, started: ReturnType<typeof descendants>) => void} [end]
 */
async function runShell(args, end) {
  const shell = spawn(APP, ['--cleanup', ...args], { env: appEnv(), stdio: ['ignore', 'pipe', 'pipe'], detached: true });
  let out = '';
  shell.stdout.setEncoding('utf8').on('data', (text) => (out += text));
  shell.stderr.setEncoding('utf8').on('data', (text) => (out += text));
  const exited = new Promise((resolve) => shell.once('exit', (code, signal) => resolve({ code, signal })));
  // A child left running keeps the shell's output open: its end is not waited for here.
  let closed = false;
  shell.once('close', () => (closed = true));
  /** @type {Map<string, ReturnType<typeof descendants>[number]>} */
  const seen = new Map();
  const look = () => {
    const now = descendants(shell.pid ?? 0);
    for (const child of now) seen.set(`${child.pid}/${child.started}`, child);
    return now;
  };
  const watching = setInterval(look, 10);
  try {
    if (end) {
      const before = deletedOnReddit().size;
      const deleting = await eventually(() => shell.exitCode !== null || deletedOnReddit().size >= before + DELETED_BEFORE_THE_END, ROW_LIMIT_MS);
      assert.ok(deleting && shell.exitCode === null, `the run was still deleting: ${out}`);
      const started = look();
      for (const part of ['veldane-cleanup.mjs', 'server/index.mjs']) {
        assert.ok(started.some((child) => child.command.includes(part)), `${part} runs: ${JSON.stringify(started)}`);
      }
      end(shell, started);
    }
    const ended = await exited;
    await eventually(() => closed);
    return { ...ended, out: () => out, started: [...seen.values()] };
  } finally {
    clearInterval(watching);
  }
}

/** What the history holds: the copies' items, the changed items, and the cleanup runs. */
async function history() {
  const service = await historyService();
  try {
    const copies = (await service.call('GET', '/api/archive?limit=1000')).json.records.map((record) => record.item.remoteId);
    const changed = (await service.call('GET', `/api/history/changed-items?accountId=${encodeURIComponent(ACCOUNT)}`)).json.items.map((item) => item.id);
    const db = new Database(join(dataDir, 'veldane-history.sqlite3'), { readonly: true });
    const runs = db.prepare('SELECT COUNT(*) AS n FROM job_runs WHERE dry_run = 0').get().n;
    db.close();
    return { copies: new Set(copies), changed: new Set(changed), runs };
  } finally {
    await service.stop();
  }
}

const signalGroup = (/** @type {import('node:child_process').ChildProcess} */ shell, /** @type {NodeJS.Signals} */ name) => process.kill(-(shell.pid ?? 0), name);

/**
 * How each run is ended. A terminal sends its signals to the shell's process group.
 * `recordsItself`: the run surely records itself; elsewhere that is a race with its end.
 * @type {{ name: string, copies: boolean, recordsItself: boolean, end: Parameters<typeof runShell>[1] }[]}
 */
const ROWS = [
  {
    name: 'terminal closed (SIGHUP)',
    copies: true,
    recordsItself: true,
    end: (shell) => {
      // Whatever the run writes after this goes nowhere.
      shell.stdout?.destroy();
      shell.stderr?.destroy();
      signalGroup(shell, 'SIGHUP');
    },
  },
  { name: 'kill -9 of the shell, copies on', copies: true, recordsItself: false, end: (shell) => shell.kill('SIGKILL') },
  { name: 'kill -9 of the shell, --no-copy', copies: false, recordsItself: false, end: (shell) => shell.kill('SIGKILL') },
  {
    name: 'SIGTERM to the shell, the program and the sidecar at once (a logout)',
    copies: true,
    recordsItself: false,
    end: (shell, started) => {
      shell.kill('SIGTERM');
      for (const { pid } of started) process.kill(pid, 'SIGTERM');
    },
  },
  {
    name: 'Ctrl-C twice, 50 ms apart',
    copies: true,
    // The first may have stopped the run and recorded it before the second comes.
    recordsItself: false,
    end: (shell) => {
      signalGroup(shell, 'SIGINT');
      setTimeout(() => signalGroup(shell, 'SIGINT'), 50);
    },
  },
  { name: 'one Ctrl-C', copies: true, recordsItself: true, end: (shell) => signalGroup(shell, 'SIGINT') },
];

/** The measured table, printed at the end. */
const table = ['| How it ended | Deleted on Reddit | Runs recorded | Saved copies kept | Left running |', '|---|---|---|---|---|'];

before(async () => {
  assert.ok(APP, 'VELDANE_DESKTOP names the built shell');
  assert.ok(!(await portListens()), `port ${API_PORT} is free before the test`);
  // Each delete takes a moment, so that the run is still going when it is ended.
  sample = await startSampleReddit({ latencyMs: 40 });
  mkdirSync(dataDir, { recursive: true });
  const signing = await historyService();
  try {
    assert.equal((await signIn(signing, sample)).searchParams.get('result'), 'connected');
  } finally {
    await signing.stop();
  }
});
after(async () => {
  console.log(table.join('\n'));
  await sample?.close();
  rmSync(work, { recursive: true, force: true });
});

describe('a cleanup command ended the hard way', () => {
  for (const row of ROWS) {
    it(`${row.name}: the next start records what it did, and deletes nothing`, { timeout: ROW_LIMIT_MS }, async () => {
      const before = { deleted: deletedOnReddit(), runs: (await history()).runs };
      const run = await runShell([...OLD_COMMENTS, '--yes', '--json', ...(row.copies ? [] : ['--no-copy'])], row.end);
      const gone = [...deletedOnReddit()].filter((id) => !before.deleted.has(id));
      const leftRunning = async () => {
        const left = run.started.filter(stillRunning).map((child) => child.command);
        return (await portListens()) ? [...left, `a listener on port ${API_PORT}`] : left;
      };
      await eventually(async () => (await leftRunning()).length === 0);
      const left = await leftRunning();

      // One more start, as its user would: a preview of the same cleanup.
      const next = await runShell(OLD_COMMENTS);
      const after = await history();
      const sentence = /A cleanup did not finish: (\d+) items? (?:was|were) changed before it ended\./.exec(next.out());
      table.push(
        `| ${row.name} | ${gone.length} | ${after.runs - before.runs}${sentence ? ' (at the next start)' : ''} | ` +
          `${row.copies ? `${gone.filter((id) => after.copies.has(id)).length} of ${gone.length}` : '-'} | ${left.length === 0 ? 'nothing' : left.join(', ')} |`,
      );

      assert.ok(gone.length >= DELETED_BEFORE_THE_END, run.out());
      assert.deepEqual(left, [], 'nothing the shell started is left running');
      assert.equal(next.code, 0, next.out());
      assert.deepEqual(deletedOnReddit(), new Set([...before.deleted, ...gone]), 'the next start deleted nothing');
      assert.ok(await eventually(async () => !next.started.some(stillRunning) && !(await portListens())), 'the next start left nothing');
      if (row.copies) assert.deepEqual(gone.filter((id) => !after.copies.has(id)), [], 'deleted without a saved copy');
      assert.deepEqual(gone.filter((id) => !after.changed.has(id)), [], 'deleted without its change in the history');
      assert.equal(after.runs - before.runs, 1, 'the run is recorded once');
      if (row.recordsItself) assert.equal(sentence, null, next.out());
      if (sentence) assert.ok(Number(sentence[1]) <= gone.length, next.out());
    });
  }
});
