/**
 * The cleanup command as built for the bundled runtime, run as its own process against the real
 * local service and the sample Reddit, along one session: refused before sign-in, then preview,
 * apply, a delete Reddit ignores, a stop, a stop at once, and Reddit gone. No display is set
 * throughout.
 */
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import type { Duplex } from 'node:stream';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { localDay, toDateKey } from '../src/core/dates';
import { noKeepRules } from '../src/core/keepRules';
import { createApiClient, type ApiClient } from '../src/service/api';
import { NO_COPY_FILTERS } from '../src/service/savedCopies';
import { listRedditItems, listRedditTraces } from '../src/service/connectors';
import { systemTimers } from '../src/store/appEnvironment';
import type { ContentItem } from '../src/core/types';
import { USAGE_TEXT } from '../cli/usage';
import { commandBundlePath, type CommandEnded } from './commandBundle';
import { answerInBrowser, newestSampleItem, startLiveServices, type LiveServices } from './liveServices';

const STARTUP_LIMIT_MS = 60_000;
const RUN_LIMIT_MS = 60_000;
const TOKEN = 'command-line-test-token-0123456789abcdef';
const NOT_SIGNED_IN = 'Veldane is not signed in to Reddit. Open Veldane and connect the account first.';
const APPLY_HINT = 'Add --yes to apply these changes.';

/**
 * Runs the command; `whenPrinted` sees both outputs as they come, with the process to signal
 * and a hang-up that closes its terminal: nothing it says is read any more.
 */
function runCommand(
  services: LiveServices | undefined,
  args: string[],
  whenPrinted?: (printed: string, signal: (name: NodeJS.Signals) => void, errors: string, hangUp: () => void) => void,
  extraEnv: Record<string, string> = {},
  shell?: StandInShell,
): Promise<CommandEnded> {
  const env: Record<string, string> = { PATH: process.env.PATH ?? '', TZ: process.env.TZ ?? '', ...extraEnv };
  if (services) Object.assign(env, { VELDANE_API_URL: services.serviceUrl, VELDANE_API_TOKEN: TOKEN });
  if (shell) env.VELDANE_SHELL_CHANNEL = '3';
  const child = spawn(process.execPath, [commandBundlePath(), ...args], { env, stdio: ['ignore', 'pipe', 'pipe', shell ? 'pipe' : 'ignore'] });
  if (shell) shell.serve(child.stdio[3] as Duplex);
  // The two are pipes, whatever the fourth stream is.
  const out = child.stdout!;
  const errors = child.stderr!;
  let stdout = '';
  let stderr = '';
  const signal = (name: NodeJS.Signals) => child.kill(name);
  const hangUp = () => {
    out.destroy();
    errors.destroy();
    signal('SIGHUP');
  };
  out.setEncoding('utf8').on('data', (text: string) => {
    stdout += text;
    whenPrinted?.(stdout, signal, stderr, hangUp);
  });
  errors.setEncoding('utf8').on('data', (text: string) => {
    stderr += text;
    whenPrinted?.(stdout, signal, stderr, hangUp);
  });
  return new Promise((resolve) => child.once('close', (code) => resolve({ code, stdout, stderr })));
}

/** The shell's side of the program's channel: answers each ask as told, and keeps them in order. */
class StandInShell {
  readonly asked: { command: string; args: unknown }[] = [];

  constructor(private readonly answers: Record<string, unknown>) {}

  serve(channel: Duplex): void {
    let heard = '';
    // The program closes its end as it ends.
    channel.on('error', () => {});
    channel.setEncoding('utf8');
    channel.on('data', (text: string) => {
      heard += text;
      for (let end = heard.indexOf('\n'); end >= 0; end = heard.indexOf('\n')) {
        const { id, command, args } = JSON.parse(heard.slice(0, end)) as { id: number; command: string; args: unknown };
        heard = heard.slice(end + 1);
        this.asked.push({ command, args });
        channel.write(`${JSON.stringify({ id, value: this.answers[command] ?? null })}\n`);
      }
    });
  }
}

/** A data directory of its own, and what a scheduled run kept in it for the window. */
function keptOutcome(): { env: Record<string, string>; read(): unknown; remove(): void } {
  const dir = mkdtempSync(join(tmpdir(), 'veldane-cli-data-'));
  const file = join(dir, 'scheduled-cleanup.json');
  return {
    env: { VELDANE_DATA_DIR: dir },
    read: () => (existsSync(file) ? JSON.parse(readFileSync(file, 'utf8')) : null),
    remove: () => rmSync(dir, { recursive: true, force: true }),
  };
}
const RECENT = expect.toSatisfy((at: string) => Math.abs(Date.parse(at) - Date.now()) < RUN_LIMIT_MS);

const jsonLines = (stdout: string) => stdout.trim().split('\n').map((line) => JSON.parse(line) as Record<string, unknown>);
const daysAgo = (days: number) => {
  const today = new Date();
  return localDay(today.getFullYear(), today.getMonth() + 1, today.getDate() - days).getTime();
};

describe('options the command refuses before it starts', () => {
  it.each([
    [['--action', 'delete', '--bogus'], 'Unknown option --bogus. Run veldane-desktop --help for the options.'],
    [['--action', 'delete', 'stray'], 'Unknown option stray. Run veldane-desktop --help for the options.'],
    [['--action', 'delete', '--yes=now'], 'Unknown option --yes. Run veldane-desktop --help for the options.'],
    [['--action', 'delete', '--older-than', '3.5'], '--older-than needs a whole number of days.'],
    [['--action', 'delete', '--older-than'], '--older-than needs a whole number of days.'],
    [['--action', 'delete', '--from', '2024-02-30'], '--from and --to need dates written YYYY-MM-DD.'],
    [['--action', 'delete', '--to', '12/01/2024'], '--from and --to need dates written YYYY-MM-DD.'],
    [['--action', 'delete', '--older-than', '30', '--to', '2024-01-01'], 'Use --older-than or --from/--to, not both.'],
    [['--from', '2024-01-01', '--action=remove'], '--action must be replace, delete or replace-delete.'],
    [['--older-than', '30'], '--action is required: replace, delete or replace-delete.'],
    [['--action', 'delete', '--to', '2005-05-31'], '--to is before June 2005, when Reddit began, so nothing could match.'],
    [['--action', 'delete', '--replacement', 'gone'], '--replacement only goes with --action replace or replace-delete.'],
    [['--action', 'replace', '--replacement', ''], "--replacement cannot be blank: leave it out to use Veldane's own text."],
    [['--action=replace-delete', '--replacement=  '], "--replacement cannot be blank: leave it out to use Veldane's own text."],
    [['--action', 'delete', '--action', 'replace'], '--action was given twice: give each option once.'],
    [['--action', 'delete', '--older-than', '30', '--older-than=60'], '--older-than was given twice: give each option once.'],
    [['--action', 'delete', '--yes', '--no-copy', '--yes'], '--yes was given twice: give each option once.'],
  ])('%j: exit 2 with its sentence', async (args, sentence) => {
    const { code, stderr, stdout } = await runCommand(undefined, args);
    expect({ code, stderr, stdout }).toEqual({ code: 2, stderr: `${sentence}\n`, stdout: '' });
  }, RUN_LIMIT_MS);

  it('a scheduled run keeps its refusal for the window; a run by hand keeps nothing', async () => {
    const kept = keptOutcome();
    try {
      await runCommand(undefined, ['--action', 'delete', '--bogus'], undefined, kept.env);
      expect(kept.read()).toBeNull();
      // Refused for want of the service, with --scheduled only as a keyword.
      expect((await runCommand(undefined, ['--action', 'delete', '--keyword', '--scheduled'], undefined, kept.env)).code).toBe(2);
      expect(kept.read()).toBeNull();
      expect((await runCommand(undefined, ['--scheduled', '--action', 'delete', '--bogus'], undefined, kept.env)).code).toBe(2);
      expect(kept.read()).toEqual({ at: RECENT, sentence: 'Unknown option --bogus. Run veldane-desktop --help for the options.' });
    } finally {
      kept.remove();
    }
  }, RUN_LIMIT_MS);

  it.each([[['--help']], [['-h']], [['--action', 'delete', '--help']], [['--schedule', 'daily', '-h']]])('%j prints every mode and option and exits 0', async (args) => {
    const { code, stdout, stderr } = await runCommand(undefined, args);
    expect({ code, stderr }).toEqual({ code: 0, stderr: '' });
    expect(stdout).toBe(USAGE_TEXT);
  }, RUN_LIMIT_MS);

  it('with --json the refusal also ends in a summary object', async () => {
    const { code, stdout } = await runCommand(undefined, ['--json', '--action', 'wipe']);
    expect(code).toBe(2);
    expect(jsonLines(stdout)).toEqual([{ type: 'summary', exitCode: 2, error: '--action must be replace, delete or replace-delete.' }]);
  }, RUN_LIMIT_MS);
});

describe('a Veldane with no Reddit app', () => {
  it("exits 2 with the service's own sentence", async () => {
    const services = await startLiveServices({ clientId: '', apiToken: TOKEN });
    try {
      const { code, stderr } = await runCommand(services, ['--action', 'delete']);
      expect(code).toBe(2);
      expect(stderr).toMatch(/^Veldane has no Reddit app yet\. .+\n$/);
    } finally {
      await services.stop();
    }
  }, STARTUP_LIMIT_MS);
});

const SAMPLE_ACCOUNT = 'reddit-live:u/sample_user';

describe('one session with the sample Reddit', () => {
  let services: LiveServices;
  let api: ApiClient;
  const savedCount = async () => (await api.fetchSavedCopies(NO_COPY_FILTERS, 0, 1)).saved;
  /** The sample's newest item, whose deletes the sample acknowledges and ignores. */
  let kept: string;

  /** What the listing of that type reaches, as the command lists it. */
  const listAll = async (contentType: 'all' | 'post' | 'comment' = 'all'): Promise<ContentItem[]> =>
    (await listRedditItems(api, { service: 'reddit', accountId: '', contentType, from: '', to: '' })).items;

  beforeAll(async () => {
    kept = await newestSampleItem();
    services = await startLiveServices({ sampleArgs: ['--keep-on-delete', kept], apiToken: TOKEN });
    api = createApiClient({ baseUrl: services.serviceUrl, fetch, timers: systemTimers, apiToken: () => TOKEN, bridge: undefined });
  }, STARTUP_LIMIT_MS);
  afterAll(() => services?.stop());

  it('refuses to run before anyone signed in', async () => {
    expect(await runCommand(services, ['--action', 'delete'])).toMatchObject({ code: 2, stderr: `${NOT_SIGNED_IN}\n` });
    const login = (await api.requestLocalBrowserLogin()) as { url?: string };
    expect((await answerInBrowser(String(login.url))).searchParams.get('result')).toBe('connected');
  }, RUN_LIMIT_MS);

  /** Old cooking posts: a handful of items, counted here from their dates alone. */
  const OLD_POSTS = ['--older-than', '300', '--type', 'posts', '--location-contains', 'COOKING', '--action', 'delete'];
  const isOldCookingPost = (item: ContentItem) =>
    item.type === 'post' && /cooking/i.test(item.location) && Date.parse(item.createdAt) < daysAgo(300);

  it('previews without changing anything, and says how to apply', async () => {
    const before = await listAll('post');
    const expected = before.filter(isOldCookingPost);
    expect(expected.length).toBeGreaterThan(1);
    const { code, stdout, stderr } = await runCommand(services, OLD_POSTS);
    expect({ code, stderr }).toEqual({ code: 0, stderr: '' });
    const lines = stdout.trim().split('\n');
    expect(lines[0]).toBe('Items that would be deleted, with their type, subreddit, date and text:');
    expect(lines.slice(-2)).toEqual([APPLY_HINT, `${expected.length} items would be deleted: ${expected.length} posts, 0 comments.`]);
    const listed = lines.filter((line) => line.startsWith('post  '));
    expect(listed).toHaveLength(expected.length);
    for (const line of listed) expect(line).toMatch(/^post {2}r\/cooking {2}[A-Z][a-z]{2} \d{1,2}, \d{4} {2}.{1,80}$/);
    expect((await listAll('post')).map((item) => item.id)).toEqual(before.map((item) => item.id));
    const logs = (await api.fetchJobLogs()).map((entry) => entry.message);
    expect(logs).toContain(`Preview finished: 0 saved, 0 replaced, 0 deleted, 0 skipped.`);
  }, RUN_LIMIT_MS);

  it('with --yes deletes exactly the matching items, keeps their copies, records the run and exits 0', async () => {
    const before = await listAll('post');
    const expected = before.filter(isOldCookingPost).map((item) => item.remoteId).sort();
    const { code, stdout, stderr } = await runCommand(services, [...OLD_POSTS, '--yes', '--json']);
    expect({ code, stderr }).toEqual({ code: 0, stderr: '' });
    const printed = jsonLines(stdout);
    const items = printed.filter((line) => line.type === 'item');
    expect(items.map((line) => line.id).sort()).toEqual(expected);
    expect(items.every((line) => line.result === 'done' && line.action === 'delete')).toBe(true);
    expect(printed.at(-1)).toMatchObject({ type: 'summary', matched: expected.length, deleted: expected.length, unconfirmed: 0, dryRun: false, exitCode: 0 });

    const after = (await listAll('post')).map((item) => item.remoteId);
    expect(after).toEqual(before.map((item) => item.remoteId).filter((id) => !expected.includes(id)));
    const copies = (await api.fetchSavedCopies(NO_COPY_FILTERS, 0, 500)).records.filter((record) => record.action === 'delete').map((record) => record.item.remoteId);
    expect(copies.sort()).toEqual(expected);
  }, RUN_LIMIT_MS);

  it('names the item Reddit kept after its delete and exits 1, leaving the item listed', async () => {
    const newest = (await listAll()).find((item) => item.remoteId === kept)!;
    const day = toDateKey(new Date(newest.createdAt));
    const outcome = keptOutcome();
    try {
      const { code, stdout, stderr } = await runCommand(services, ['--from', day, '--to', day, '--action', 'delete', '--no-copy', '--yes', '--scheduled'], undefined, outcome.env);
      expect(code).toBe(1);
      expect(stderr).toContain(`Could not delete ${kept}: `);
      expect(stdout).toContain('Reddit confirmed ');
      expect((await listAll()).map((item) => item.remoteId)).toContain(kept);
      expect(outcome.read()).toEqual({ at: RECENT, failures: 1 });
    } finally {
      outcome.remove();
    }
  }, RUN_LIMIT_MS);

  it('keeps what the account\'s keep rules keep: the preview names each with its reason, and a real run leaves it', async () => {
    const oldComments = (await listAll('comment')).filter((item) => Date.parse(item.createdAt) < daysAgo(300));
    const community = oldComments[0]!.location;
    const keptIds = oldComments.filter((item) => item.location === community).map((item) => item.remoteId).sort();
    await api.putKeepRules(SAMPLE_ACCOUNT, { ...noKeepRules(), subreddits: community });
    try {
      const args = ['--older-than', '300', '--type', 'comments', '--location-contains', community, '--action', 'delete', '--no-copy'];
      const preview = await runCommand(services, args);
      expect(preview.code).toBe(0);
      const keptLines = preview.stdout.split('\n').filter((line) => line.startsWith('Kept: '));
      expect(keptLines).toHaveLength(keptIds.length);
      for (const line of keptLines) expect(line).toMatch(new RegExp(`^Kept: in ${community}  comment  ${community}  `));

      const applied = await runCommand(services, [...args, '--yes', '--json']);
      expect(applied.code).toBe(0);
      expect(jsonLines(applied.stdout).filter((line) => line.type === 'item' && line.result === 'done')).toEqual([]);
      expect((await listAll('comment')).map((item) => item.remoteId).filter((id) => keptIds.includes(id)).sort()).toEqual(keptIds);
    } finally {
      await api.putKeepRules(SAMPLE_ACCOUNT, noKeepRules());
    }
  }, RUN_LIMIT_MS);

  it('counts a replacement only once Reddit shows it, naming the one Reddit ignored and exiting 1; the text is the account\'s own', async () => {
    // A recent comment: Reddit refuses changes to archived ones.
    const comment = (await listAll('comment')).find((item) => item.remoteId !== kept && Date.parse(item.createdAt) > daysAgo(60))!;
    const day = toDateKey(new Date(comment.createdAt));
    const sameDay = (await listAll('comment')).filter((item) => toDateKey(new Date(item.createdAt)) === day).map((item) => item.remoteId);
    await fetch(`${services.sampleUrl}/_sample/ignore-edits`, { method: 'POST', body: new URLSearchParams({ ids: comment.remoteId }) });
    const text = 'the words this account keeps';
    await api.putKeepRules(SAMPLE_ACCOUNT, { ...noKeepRules(), replacementText: text });
    try {
      const { code, stdout, stderr } = await runCommand(services, ['--from', day, '--to', day, '--type', 'comments', '--action', 'replace', '--no-copy', '--yes', '--json']);
      expect(code).toBe(1);
      expect(stderr).toContain(`Could not replace ${comment.remoteId}: Reddit still shows the old text`);
      const results = Object.fromEntries(jsonLines(stdout).filter((line) => line.type === 'item').map((line) => [line.id, line.result]));
      expect(results).toEqual(Object.fromEntries(sameDay.map((id) => [id, id === comment.remoteId ? 'unconfirmed' : 'done'])));
      const replaced = (await listAll('comment')).filter((item) => sameDay.includes(item.remoteId) && item.remoteId !== comment.remoteId);
      expect(replaced.map((item) => item.body)).toEqual(replaced.map(() => text));
    } finally {
      await api.putKeepRules(SAMPLE_ACCOUNT, noKeepRules());
    }
  }, RUN_LIMIT_MS);

  it('stops after the current item at Ctrl-C, records what it did, keeps how far a scheduled run got and exits 130', async () => {
    const before = await listAll('comment');
    const copiesBefore = await savedCount();
    const outcome = keptOutcome();
    let signalled = false;
    try {
      const args = ['--older-than', '300', '--type', 'comments', '--action', 'delete', '--yes', '--scheduled'];
      const { code, stdout } = await runCommand(services, args, (printed, signal) => {
        if (signalled || !/^\d+\/\d+ /m.test(printed)) return;
        signalled = true;
        signal('SIGINT');
      }, outcome.env);
      expect(code).toBe(130);
      const [, done, planned] = /^Stopped after (\d+) of (\d+) items\.$/m.exec(stdout)!.map(Number);
      expect(done).toBeGreaterThan(0);
      expect(done).toBeLessThan(planned!);
      const after = new Set((await listAll('comment')).map((item) => item.id));
      expect(before.filter((item) => !after.has(item.id))).toHaveLength(done!);
      expect((await savedCount()) - copiesBefore).toBe(done);
      expect(outcome.read()).toEqual({ at: RECENT, unfinished: `It was stopped after ${done} of ${planned} items.` });
    } finally {
      outcome.remove();
    }
  }, RUN_LIMIT_MS);

  it('stops after the current item when its terminal closes, and records what it did though nobody reads it', async () => {
    const before = await listAll('comment');
    const copiesBefore = await savedCount();
    let hungUp = false;
    const args = ['--older-than', '300', '--type', 'comments', '--action', 'delete', '--yes'];
    const { code } = await runCommand(services, args, (printed, _signal, _errors, hangUp) => {
      if (hungUp || !/^\d+\/\d+ /m.test(printed)) return;
      hungUp = true;
      hangUp();
    });
    expect(code).toBe(130);
    const after = new Set((await listAll('comment')).map((item) => item.id));
    const deleted = before.filter((item) => !after.has(item.id)).length;
    expect(deleted).toBeGreaterThan(0);
    expect((await savedCount()) - copiesBefore).toBe(deleted);
  }, RUN_LIMIT_MS);

  it('a scheduled run asks the shell to keep the computer awake while it works, warns when nothing does, and says how it ended', async () => {
    const shell = new StandInShell({ run_activity: { awake: false }, notify: { shown: true } });
    // The oldest post's day: far from the item Reddit keeps.
    const day = toDateKey(new Date((await listAll('post')).at(-1)!.createdAt));
    const args = ['--from', day, '--to', day, '--type', 'posts', '--action', 'delete', '--yes', '--scheduled'];
    const outcome = keptOutcome();
    try {
      const { code, stderr } = await runCommand(services, args, undefined, outcome.env, shell);
      expect(code).toBe(0);
      expect(stderr).toBe('Veldane could not keep the computer awake; it may sleep during this run.\n');
      expect(shell.asked).toEqual([
        { command: 'run_activity', args: { active: true, reason: 'Veldane is cleaning up your Reddit history' } },
        { command: 'run_activity', args: { active: false } },
        // Each deleted post's copy was saved first.
        { command: 'notify', args: { title: 'Cleanup finished', body: expect.stringMatching(/^([1-9]\d*) saved, \1 deleted\.$/) } },
      ]);
    } finally {
      outcome.remove();
    }
  }, RUN_LIMIT_MS);

  it('says Reddit could not be reached when the listing fails, and exits 2', async () => {
    await services.stopSample();
    const { code, stderr } = await runCommand(services, ['--action', 'delete', '--older-than', '30']);
    expect(code).toBe(2);
    expect(stderr).toMatch(/^Reddit could not be reached: .+\n$/);
  }, RUN_LIMIT_MS);
});

describe('a run stopped at once, with Reddit slow enough to be caught mid-item', () => {
  let services: LiveServices;

  beforeAll(async () => {
    services = await startLiveServices({ sampleArgs: ['--items', '200', '--latency', '300'], apiToken: TOKEN });
    const api = createApiClient({ baseUrl: services.serviceUrl, fetch, timers: systemTimers, apiToken: () => TOKEN, bridge: undefined });
    const login = (await api.requestLocalBrowserLogin()) as { url?: string };
    await answerInBrowser(String(login.url));
  }, STARTUP_LIMIT_MS);
  afterAll(() => services?.stop());

  it('exits 130 at the second SIGTERM without finishing, a scheduled run still keeping how far it got', async () => {
    const outcome = keptOutcome();
    let signals = 0;
    try {
      const args = ['--older-than', '30', '--action', 'delete', '--no-copy', '--yes', '--scheduled'];
      const { code, stdout, stderr } = await runCommand(services, args, (printed, signal, errors) => {
        if (signals === 0 && /^\d+\/\d+ /m.test(printed)) {
          signals = 1;
          signal('SIGTERM');
        } else if (signals === 1 && errors.includes('Press Ctrl-C again')) {
          signals = 2;
          signal('SIGTERM');
        }
      }, outcome.env);
      expect({ code, signals }).toEqual({ code: 130, signals: 2 });
      expect(stdout).not.toMatch(/^Stopped after /m);
      expect(stderr).toContain('Stopping after the current item.');
      const [, done, planned] = /^(\d+)\/(\d+) /m.exec(stdout)!.map(Number);
      const kept = outcome.read() as { unfinished: string };
      expect(kept).toEqual({ at: RECENT, unfinished: expect.stringMatching(/^It was stopped after \d+ of \d+ items\.$/) });
      const [, keptDone, keptPlanned] = /after (\d+) of (\d+)/.exec(kept.unfinished)!.map(Number);
      expect(keptPlanned).toBe(planned);
      expect(keptDone).toBeGreaterThanOrEqual(done!);
      expect(keptDone).toBeLessThan(planned!);
    } finally {
      outcome.remove();
    }
  }, RUN_LIMIT_MS);
});

describe('votes, saved and hidden items from the command line', () => {
  const TRACE_ACCESS = 'Veldane needs more access to clear votes, saved and hidden items. Sign in to Reddit again from the window.';

  async function signedIn(sampleArgs: string[]): Promise<{ services: LiveServices; api: ApiClient }> {
    const services = await startLiveServices({ sampleArgs, apiToken: TOKEN });
    const api = createApiClient({ baseUrl: services.serviceUrl, fetch, timers: systemTimers, apiToken: () => TOKEN, bridge: undefined });
    const login = (await api.requestLocalBrowserLogin()) as { url?: string };
    expect((await answerInBrowser(String(login.url))).searchParams.get('result')).toBe('connected');
    return { services, api };
  }

  it('--type traces --yes clears each, says unvote, unsave or unhide of each, and names the archived votes Reddit kept, exiting 1', async () => {
    const { services, api } = await signedIn(['--traces']);
    try {
      const before = await listRedditTraces(api, 'traces');
      const keptVotes = before.filter((item) => (item.trace === 'upvoted' || item.trace === 'downvoted') && item.raw?.archived === true);
      expect(keptVotes.length).toBeGreaterThan(0);
      const { code, stdout, stderr } = await runCommand(services, ['--type', 'traces', '--no-copy', '--yes', '--json']);
      expect(code).toBe(1);
      for (const vote of keptVotes) expect(stderr).toContain(`Could not remove the vote on ${vote.remoteId}: Reddit kept this vote, so it is not counted as removed.`);
      const items = jsonLines(stdout).filter((line) => line.type === 'item');
      expect(new Set(items.map((line) => line.action))).toEqual(new Set(['unvote', 'unsave', 'unhide']));
      const summary = jsonLines(stdout).find((line) => line.type === 'summary')!;
      expect(summary).toMatchObject({ exitCode: 1, unconfirmed: keptVotes.length });
      // Only what Reddit kept is left.
      expect((await listRedditTraces(api, 'traces')).map((item) => item.id).sort()).toEqual(keptVotes.map((item) => item.id).sort());
    } finally {
      await services.stop();
    }
  }, STARTUP_LIMIT_MS);

  it('refuses with exit 2, sending nothing, when the sign-in lacks their access; posts and comments still run', async () => {
    const { services, api } = await signedIn(['--traces', '--grant-only', 'identity history read edit']);
    try {
      const before = await listRedditTraces(api, 'upvoted');
      expect(await runCommand(services, ['--type', 'upvotes', '--yes'])).toMatchObject({ code: 2, stderr: `${TRACE_ACCESS}\n` });
      expect(await runCommand(services, ['--type', 'everything', '--action', 'delete'])).toMatchObject({ code: 2, stderr: `${TRACE_ACCESS}\n` });
      expect(await listRedditTraces(api, 'upvoted')).toEqual(before);
      expect((await runCommand(services, ['--type', 'comments', '--action', 'delete', '--older-than', '300'])).code).toBe(0);
    } finally {
      await services.stop();
    }
  }, STARTUP_LIMIT_MS);
});
