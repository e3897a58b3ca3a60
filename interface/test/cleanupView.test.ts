import { describe, expect, it } from 'vitest';
import { blockedReason } from '../src/core/planning';
import { announcedStatus, runCountText, runProgressPercent, runStatistics, statusButtons } from '../src/words/runStatusBlock';
import { breakdownLine, countLabel, emptyListText, immediateNotice, runButton, shownWarnings } from '../src/words/cleanUp';
import { matchingRow, matchingRowLabel, pageSlice, pagerLabel } from '../src/words/matchingItems';
import { runStatusFlags } from '../src/words/runStatus';
import { workPanelFooter, workPanelGlyph, workPanelSubtitle, workPanelTitle } from '../src/words/workPanel';
import { START_CLEARING_LABEL } from '../src/words/traces';
import { paceFigures } from '../src/core/pace';
import { buildCleanupPlan, defaultReplacementText } from '../src/core/planning';
import { idleStatus, type RunStatus } from '../src/words/runStatus';
import { type ServiceAccount } from '../src/core/types';
import { ACCOUNT, item, job, localIso } from './fixtures';

const status = (overrides: Partial<RunStatus> = {}): RunStatus => ({ ...idleStatus(), ...overrides });
const busy = (phase: RunStatus['phase'], mode: RunStatus['mode'], extra: Partial<RunStatus> = {}) => status({ phase, mode, ...extra });
const account = (overrides: Partial<ServiceAccount> = {}): ServiceAccount => ({
  id: ACCOUNT,
  service: 'reddit',
  displayName: 'alice',
  status: 'connected',
  archivedCount: 0,
  deletedCount: 0,
  ...overrides,
});

describe('runStatusFlags', () => {
  it.each([
    { phase: 'idle', mode: 'preview', flags: { busy: false, paused: false, locked: false, applied: false } },
    { phase: 'planning', mode: 'apply', flags: { busy: true, paused: false, locked: true, applied: false } },
    { phase: 'running', mode: 'preview', flags: { busy: true, paused: false, locked: true, applied: false } },
    { phase: 'saving', mode: 'apply', flags: { busy: true, paused: false, locked: true, applied: false } },
    { phase: 'paused', mode: 'apply', flags: { busy: false, paused: true, locked: true, applied: false } },
    { phase: 'done', mode: 'preview', flags: { busy: false, paused: false, locked: false, applied: false } },
    { phase: 'done', mode: 'apply', flags: { busy: false, paused: false, locked: false, applied: true } },
    { phase: 'error', mode: 'apply', flags: { busy: false, paused: false, locked: false, applied: false } },
  ] as const)('$phase in $mode', ({ phase, mode, flags }) => {
    expect(runStatusFlags({ phase, mode })).toEqual(flags);
  });
});

describe('blockedReason', () => {
  const discord = account({ id: 'discord-live:42', service: 'discord' });
  const ready = { botTokenConfigured: true, serverId: 's1' };
  it.each([
    { name: 'no account', subject: null, action: 'edit', reason: 'Choose an account before previewing.' },
    { name: 'a Reddit account not connected', subject: account({ status: 'expired' }), action: 'edit', reason: 'Connect Reddit before loading real content.' },
    { name: 'a Discord account not connected', subject: { ...discord, status: 'disconnected' }, action: 'delete', reason: 'Connect Discord before loading real content.' },
    { name: 'a connected Reddit account', subject: account(), action: 'edit', reason: null },
    { name: 'Discord without a bot token', subject: discord, action: 'delete', discordSetup: { botTokenConfigured: false, serverId: 's1' }, reason: 'Add a Discord bot token before loading or deleting messages from a server.' },
    { name: 'Discord without setup at all', subject: discord, action: 'delete', reason: 'Add a Discord bot token before loading or deleting messages from a server.' },
    { name: 'Discord without a server', subject: discord, action: 'delete', discordSetup: { botTokenConfigured: true, serverId: '' }, reason: 'Choose a Discord server first.' },
    { name: 'Discord asked to replace text', subject: discord, action: 'editDelete', discordSetup: ready, reason: 'Discord does not let apps replace text in messages written by a user. Choose Delete or Save copies.' },
    { name: 'Discord ready to delete', subject: discord, action: 'delete', discordSetup: ready, reason: null },
    { name: 'a replacement with no text', subject: account(), action: 'edit', replacementText: ' \n', reason: 'Write the replacement text first.' },
    { name: 'replace + delete with no text', subject: account(), action: 'editDelete', replacementText: '', reason: 'Write the replacement text first.' },
    { name: 'a delete, which needs no text', subject: account(), action: 'delete', replacementText: '', reason: null },
  ] as const)('$name', ({ subject, action, reason, ...rest }) => {
    const discordSetup = 'discordSetup' in rest ? rest.discordSetup : undefined;
    const replacementText = 'replacementText' in rest ? (rest.replacementText ?? '') : 'gone';
    expect(blockedReason(subject, { action, replacementText }, discordSetup)).toBe(reason);
  });
});

describe('panel head', () => {
  it.each([
    { contentLoading: true, planCount: 0, estimatedApiCalls: 0, label: 'Loading...' },
    { contentLoading: true, planCount: 2, estimatedApiCalls: 3, label: '2 items · about 3 Reddit calls' },
    { contentLoading: false, planCount: 0, estimatedApiCalls: 0, label: '0 items' },
    { contentLoading: false, planCount: 3, estimatedApiCalls: 0, label: '3 items' },
    { contentLoading: false, planCount: 1, estimatedApiCalls: 1, label: '1 item · about 1 Reddit call' },
  ])('$label', ({ label, ...input }) => {
    expect(countLabel(input)).toBe(label);
  });

  it('counts 4 items in about 8 Reddit calls for replace-then-delete with copies and one item already replaced', () => {
    const loaded = [
      item({ body: 'phone one' }),
      item({ body: 'phone two' }),
      item({ body: 'phone three' }),
      item({ body: defaultReplacementText }),
    ];
    const plan = buildCleanupPlan(job({ action: 'editDelete', archiveFirst: true, filters: { keyword: 'phone' } }), loaded);
    expect(countLabel({ contentLoading: false, planCount: plan.items.length, estimatedApiCalls: plan.estimatedApiCalls })).toBe('4 items · about 8 Reddit calls');
  });

  it.each([
    { counts: { post: 1, comment: 2, message: 0 }, service: 'reddit', line: '1 post / 2 comments match the current filters.' },
    { counts: { post: 0, comment: 0, message: 3 }, service: 'reddit', line: null },
    { counts: { post: 0, comment: 0, message: 3 }, service: 'discord', line: '3 messages match the current filters.' },
  ] as const)('breakdown $line', ({ counts, service, line }) => {
    expect(breakdownLine(counts, service)).toBe(line);
  });
});

describe('immediateNotice', () => {
  const off = { action: 'delete', dryRun: false, archiveFirst: true } as const;
  it.each([
    { name: 'delete with copies', job: off, planCount: 3, notice: 'Preview is off: Start deletes 3 items at once. Saved copies are on.' },
    { name: 'one item', job: off, planCount: 1, notice: 'Preview is off: Start deletes 1 item at once. Saved copies are on.' },
    { name: 'replace without copies', job: { ...off, action: 'edit', archiveFirst: false }, planCount: 2, notice: 'Preview is off: Start replaces the text of 2 items at once. No saved copy will be created.' },
    { name: 'replace and delete', job: { ...off, action: 'editDelete' }, planCount: 2, notice: 'Preview is off: Start replaces and deletes 2 items at once. Saved copies are on.' },
    { name: 'save copies with the switch off', job: { ...off, action: 'archive', archiveFirst: false }, planCount: 2, notice: 'Preview is off: Start saves copies of 2 items at once. Saved copies are on.' },
    { name: 'preview on', job: { ...off, dryRun: true }, planCount: 3, notice: null },
    { name: 'nothing matches', job: off, planCount: 0, notice: null },
    { name: 'blocked', job: off, planCount: 3, blocked: true, notice: null },
    { name: 'paused', job: off, planCount: 3, status: busy('paused', 'apply'), notice: null },
    { name: 'running', job: off, planCount: 3, status: busy('running', 'apply'), notice: null },
    { name: 'after a finished run', job: off, planCount: 3, status: busy('done', 'apply'), notice: 'Preview is off: Start deletes 3 items at once. Saved copies are on.' },
  ] as const)('$name', ({ notice, blocked = false, status: current = idleStatus(), ...input }) => {
    expect(immediateNotice({ ...input, blocked, status: current })).toBe(notice);
  });

  it('hides the warnings while blocked, with nothing planned or while locked', () => {
    const warnings = ['w'];
    expect(shownWarnings(warnings, { status: idleStatus(), blocked: false, planCount: 1 })).toEqual(warnings);
    expect(shownWarnings(warnings, { status: idleStatus(), blocked: true, planCount: 1 })).toEqual([]);
    expect(shownWarnings(warnings, { status: idleStatus(), blocked: false, planCount: 0 })).toEqual([]);
    expect(shownWarnings(warnings, { status: busy('paused', 'apply'), blocked: false, planCount: 1 })).toEqual([]);
  });
});

describe('runButton', () => {
  const ready = { status: idleStatus(), contentLoading: false, previewReady: false, dryRun: true, action: 'delete', blocked: false, planCount: 3 } as const;
  it.each([
    { name: 'a preview to start', input: ready, button: { label: 'Preview selected items', glyph: 'play', danger: false, disabled: false, shown: true } },
    { name: 'loading the history', input: { ...ready, contentLoading: true, planCount: 0 }, button: { label: 'Loading Reddit history', glyph: 'spinner', danger: false, disabled: true, shown: true } },
    { name: 'loading with preview off', input: { ...ready, contentLoading: true, dryRun: false }, button: { label: 'Loading Reddit history', glyph: 'spinner', danger: true, disabled: true, shown: true } },
    { name: 'a ready preview', input: { ...ready, status: busy('done', 'preview'), previewReady: true }, button: { label: 'Start deleting', glyph: 'trash', danger: true, disabled: false, shown: true } },
    { name: 'preview off, replace', input: { ...ready, dryRun: false, action: 'edit' }, button: { label: 'Start replacing', glyph: 'pencil', danger: true, disabled: false, shown: true } },
    { name: 'preview off, replace and delete', input: { ...ready, dryRun: false, action: 'editDelete' }, button: { label: 'Start replacing + deleting', glyph: 'trash', danger: true, disabled: false, shown: true } },
    { name: 'preview off, save copies', input: { ...ready, dryRun: false, action: 'archive' }, button: { label: 'Start saving copies', glyph: 'play', danger: true, disabled: false, shown: true } },
    { name: 'preview off, clearing traces under replace', input: { ...ready, dryRun: false, action: 'edit', clearing: true }, button: { label: START_CLEARING_LABEL, glyph: 'trash', danger: true, disabled: false, shown: true } },
    { name: 'a finished real run', input: { ...ready, status: busy('done', 'apply') }, button: { label: 'Cleanup finished', glyph: 'play', danger: false, disabled: true, shown: true } },
    { name: 'blocked', input: { ...ready, blocked: true }, button: { label: 'Preview selected items', glyph: 'play', danger: false, disabled: true, shown: true } },
    { name: 'nothing planned', input: { ...ready, planCount: 0 }, button: { label: 'Preview selected items', glyph: 'play', danger: false, disabled: true, shown: true } },
    { name: 'after an error', input: { ...ready, status: busy('error', 'apply') }, button: { label: 'Preview selected items', glyph: 'play', danger: false, disabled: false, shown: true } },
    { name: 'while running', input: { ...ready, status: busy('running', 'preview') }, button: { label: 'Preview selected items', glyph: 'play', danger: false, disabled: false, shown: false } },
    { name: 'while paused', input: { ...ready, status: busy('paused', 'apply') }, button: { label: 'Preview selected items', glyph: 'play', danger: false, disabled: false, shown: false } },
  ] as const)('$name', ({ input, button }) => {
    expect(runButton(input)).toEqual(button);
  });
});

describe('run status block', () => {
  it.each([
    { name: 'idle', current: idleStatus(), buttons: [] },
    { name: 'a running preview', current: busy('running', 'preview'), buttons: ['Stop'] },
    { name: 'a running real run', current: busy('running', 'apply'), buttons: ['Pause', 'Stop'] },
    { name: 'a real run planning', current: busy('planning', 'apply'), buttons: ['Pause', 'Stop'] },
    { name: 'a pause already asked for', current: busy('running', 'apply', { pauseRequested: true }), buttons: ['Stop'] },
    { name: 'paused', current: busy('paused', 'apply'), buttons: ['Resume', 'Stop'] },
    { name: 'done', current: busy('done', 'apply'), buttons: [] },
  ])('buttons while $name', ({ current, buttons }) => {
    expect(statusButtons(current, false).map((button) => button.label)).toEqual(buttons);
  });

  it('holds Resume back while the history loads', () => {
    expect(statusButtons(busy('paused', 'apply'), true)).toEqual([
      { id: 'resume', label: 'Resume', disabled: true },
      { id: 'stop', label: 'Stop', disabled: false },
    ]);
  });

  it.each([
    { name: 'a third done', current: busy('running', 'apply', { completed: 1, total: 3 }), percent: 33, count: '1/3' },
    { name: 'two thirds done', current: busy('running', 'apply', { completed: 2, total: 3 }), percent: 67, count: '2/3' },
    { name: 'more done than planned', current: busy('running', 'apply', { completed: 5, total: 3 }), percent: 100, count: '5/3' },
    { name: 'busy without a total', current: busy('planning', 'preview'), percent: 35, count: 'preview' },
    { name: 'done without a total', current: busy('done', 'apply'), percent: 100, count: 'apply' },
    { name: 'idle', current: idleStatus(), percent: 100, count: 'preview' },
  ])('progress with $name', ({ current, percent, count }) => {
    expect(runProgressPercent(current)).toBe(percent);
    expect(runCountText(current)).toBe(count);
  });

  it('lists the statistics, with the pause note while a pause is pending', () => {
    const current = busy('running', 'apply', { completed: 3, total: 10, ...paceFigures(3, 10, 6_000), pauseRequested: true });
    expect(runStatistics(current)).toEqual(['3 done', '7 left', '~2 sec/item', '~14 sec left', 'Paced for Reddit limits', 'Pausing after current item']);
    expect(runStatistics(busy('planning', 'preview', { total: 4 }))).toEqual(['0 done', '4 left', 'Pace after first item', 'ETA after first item', 'Preview pace']);
  });
});

describe('matching items list', () => {
  it.each([
    ['edit', 'post', 'Replace text in this post'],
    ['delete', 'comment', 'Delete this comment'],
    ['editDelete', 'post', 'Replace, then delete this post'],
    ['archive', 'comment', 'Save a copy of this comment'],
  ] as const)('%s on a %s', (action, type, label) => {
    expect(matchingRowLabel(action, type)).toBe(label);
  });

  it('shows the local day, the score and replies only, and the decoded text in quotes', () => {
    const subject = item({
      type: 'post',
      location: 'r/movies',
      createdAt: localIso('2025-03-03', '23:30:00'),
      title: 'Blu-Ray &amp; DVD',
      displayTitle: 'Blu-Ray & DVD',
      body: 'x'.repeat(300),
      score: 4,
      replies: 2,
    });
    const row = matchingRow(subject, 'delete', 'gone for good');
    expect(row).toEqual({
      date: 'Mar 3, 2025',
      label: 'Delete this post',
      location: 'r/movies',
      meta: [
        { id: 'score', label: '4', icon: 'upvote' },
        { id: 'replies', label: '2 replies' },
      ],
      text: `\u201cBlu-Ray & DVD: ${'x'.repeat(202)}...\u201d`,
      willRead: null,
    });
  });

  it.each([
    ['edit', 'Will read: gone for good'],
    ['editDelete', 'Will read: gone for good'],
    ['delete', null],
    ['archive', null],
  ] as const)('a row of %s says what the item will read: %s', (action, willRead) => {
    expect(matchingRow(item(), action, 'gone for good').willRead).toBe(willRead);
  });

  it.each([
    { blocked: true, contentLoading: true, text: 'Matching items will appear here after the account is ready.' },
    { blocked: false, contentLoading: true, text: 'Loading Reddit history for this account.' },
    { blocked: false, contentLoading: false, text: 'No items match the current filters.' },
  ])('empty list: $text', ({ text, ...input }) => {
    expect(emptyListText(input)).toBe(text);
  });

  const numbers = (count: number) => Array.from({ length: count }, (_, index) => index + 1);
  it.each([
    { count: 26, page: 0, shown: [1, 25], label: '1-25 of 26', paged: true, previous: false, next: true },
    { count: 26, page: 1, shown: [26, 26], label: '26-26 of 26', paged: true, previous: true, next: false },
    { count: 26, page: 7, shown: [26, 26], label: '26-26 of 26', paged: true, previous: true, next: false },
    { count: 25, page: 0, shown: [1, 25], label: '1-25 of 25', paged: false, previous: false, next: false },
    { count: 50, page: 1, shown: [26, 50], label: '26-50 of 50', paged: true, previous: true, next: false },
    { count: 0, page: 0, shown: [], label: '0-0 of 0', paged: false, previous: false, next: false },
  ])('$count items on page $page: $label', ({ count, page, shown, label, paged, previous, next }) => {
    const slice = pageSlice(numbers(count), page);
    expect(slice.items.length ? [slice.items[0], slice.items.at(-1)] : []).toEqual(shown);
    expect(pagerLabel(slice)).toBe(label);
    expect([slice.paged, slice.hasPrevious, slice.hasNext]).toEqual([paged, previous, next]);
  });
});

describe('work panel', () => {
  const alice = account({ displayName: 'Alice' });
  it.each([
    { name: 'idle', current: idleStatus(), title: 'Ready when you are', subtitle: 'No cleanup is running.', glyph: 'check' },
    { name: 'previewing', current: busy('running', 'preview'), title: 'Building preview', subtitle: 'Previewing Alice.', glyph: 'spinner' },
    { name: 'applying', current: busy('saving', 'apply'), title: 'Veldane at work', subtitle: 'Applying changes to Alice.', glyph: 'spinner' },
    { name: 'paused', current: busy('paused', 'apply', { completed: 3, total: 10 }), title: 'Cleanup paused', subtitle: '7 items left.', glyph: 'pause' },
    { name: 'done', current: busy('done', 'apply', { completed: 9, total: 9 }), title: 'Last run finished', subtitle: '9 of 9 items finished.', glyph: 'check' },
    { name: 'a finished preview', current: busy('done', 'preview', { completed: 10, total: 10 }), title: 'Preview ready', subtitle: 'Preview finished: 10 items would change.', glyph: 'check' },
    { name: 'failed', current: busy('error', 'apply', { message: 'Reddit is unreachable.' }), title: 'Cleanup needs attention', subtitle: 'Reddit is unreachable.', glyph: 'warning' },
  ] as const)('$name', ({ current, title, subtitle, glyph }) => {
    expect(workPanelTitle(current)).toBe(title);
    expect(workPanelSubtitle(current, alice)).toBe(subtitle);
    expect(workPanelGlyph(current)).toBe(glyph);
  });

  it.each([
    { subject: account({ displayName: '', id: 'reddit:bob' }), name: 'u/bob' },
    { subject: account({ displayName: '', id: 'reddit-live:u/bob' }), name: 'reddit-live:u/bob' },
    { subject: null, name: 'the selected account' },
  ])('names the account $name', ({ subject, name }) => {
    expect(workPanelSubtitle(busy('running', 'preview'), subject)).toBe(`Previewing ${name}.`);
  });

  it.each([
    { name: 'idle', current: idleStatus(), action: 'delete', footer: { message: 'Start a preview or cleanup to see live progress here.', percent: 0, count: '0 / 0 checked' } },
    { name: 'busy without a message', current: busy('running', 'apply', { completed: 1, total: 4, changed: 1 }), action: 'delete', footer: { message: 'Working on selected items.', percent: 25, count: '1 / 4 done \u00b7 1 deleted' } },
    { name: 'saving copies', current: busy('running', 'apply', { message: 'Saving comment copy...', completed: 2, total: 3, changed: 2 }), action: 'archive', footer: { message: 'Saving comment copy...', percent: 67, count: '2 / 3 done \u00b7 2 saved' } },
    { name: 'replacing', current: busy('done', 'apply', { completed: 3, total: 3, changed: 3 }), action: 'edit', footer: { message: 'Start a preview or cleanup to see live progress here.', percent: 100, count: '3 / 3 done \u00b7 3 changed' } },
    { name: 'replacing and deleting', current: busy('paused', 'apply', { completed: 1, total: 2, changed: 1 }), action: 'editDelete', footer: { message: 'Start a preview or cleanup to see live progress here.', percent: 50, count: '1 / 2 done \u00b7 1 changed' } },
    { name: 'waiting for Reddit to confirm deletes', current: busy('saving', 'apply', { message: 'Confirming 2 deletions with Reddit.', completed: 3, total: 3, confirming: 2 }), action: 'delete', footer: { message: 'Confirming 2 deletions with Reddit.', percent: 100, count: '2 deletions to confirm' } },
    {
      name: 'sent deletes not yet confirmed, some not changed',
      current: busy('running', 'apply', { completed: 289, total: 1000, changed: 9, notChanged: 3 }),
      action: 'delete',
      footer: { message: 'Working on selected items.', percent: 29, count: '289 / 1000 done \u00b7 9 deleted \u00b7 3 not changed' },
    },
    { name: 'a preview', current: busy('running', 'preview', { completed: 1, total: 2 }), action: 'delete', footer: { message: 'Working on selected items.', percent: 50, count: '1 / 2 checked' } },
    { name: 'counts out of bounds', current: busy('running', 'apply', { completed: 7, total: 5, changed: 7 }), action: 'delete', footer: { message: 'Working on selected items.', percent: 100, count: '5 / 5 done \u00b7 5 deleted' } },
    { name: 'a negative total', current: busy('running', 'apply', { completed: -1, total: -3, changed: -1 }), action: 'delete', footer: { message: 'Working on selected items.', percent: 0, count: '0 / 0 done \u00b7 0 deleted' } },
  ] as const)('footer while $name', ({ current, action, footer }) => {
    expect(workPanelFooter(current, action)).toMatchObject(footer);
  });

  it.each([
    { name: 'clearing', current: busy('running', 'apply', { completed: 3, total: 8, changed: 2 }), count: '3 / 8 done \u00b7 2 cleared' },
    { name: 'waiting for Reddit to show them cleared', current: busy('saving', 'apply', { completed: 8, total: 8, confirming: 3 }), count: '3 changes to confirm' },
    { name: 'previewing', current: busy('running', 'preview', { completed: 1, total: 8 }), count: '1 / 8 checked' },
  ] as const)('footer of votes, saves and hides alone while $name, whatever the action', ({ current, count }) => {
    expect(workPanelFooter(current, 'edit', true).count).toBe(count);
  });

  const LID = "Veldane keeps the computer awake while it works. Closing a laptop's lid still puts it to sleep.";
  it.each([
    { name: 'a real run with more than ten minutes left', current: busy('running', 'apply', { completed: 10, total: 900, estimatedRemainingMs: 10 * 60_000 + 1 }), lid: LID },
    { name: 'a real run with ten minutes left', current: busy('running', 'apply', { completed: 10, total: 900, estimatedRemainingMs: 10 * 60_000 }), lid: null },
    { name: 'a run with no estimate yet', current: busy('running', 'apply', { completed: 0, total: 900 }), lid: null },
    { name: 'a long preview', current: busy('running', 'preview', { completed: 10, total: 900, estimatedRemainingMs: 60 * 60_000 }), lid: null },
    { name: 'a paused long run', current: busy('paused', 'apply', { completed: 10, total: 900, estimatedRemainingMs: 60 * 60_000 }), lid: null },
  ] as const)('says what the lid still does for $name', ({ current, lid }) => {
    expect(workPanelFooter(current, 'delete').lid).toBe(lid);
  });
});

describe('the status line read out', () => {
  const running = (fields: Partial<RunStatus>): RunStatus => status({ phase: 'running', mode: 'apply', message: 'Deleting comment in r/cooking...', completed: 1, total: 4, ...fields });
  it.each([
    { name: 'a real run at work', fields: {}, said: 'Cleanup running.' },
    { name: 'a preview at work', fields: { mode: 'preview' as const }, said: 'Preview running.' },
    { name: 'a pause asked for', fields: { pauseRequested: true, message: 'Pausing after the current item finishes.' }, said: 'Pausing after the current item finishes.' },
    { name: 'a wait Reddit asked for, as it began', fields: { message: 'Reddit asked Veldane to wait. Going on in 6 min.', redditWait: 'Reddit asked Veldane to wait. Going on in 7 min.' }, said: 'Reddit asked Veldane to wait. Going on in 7 min.' },
    { name: 'a paused run', fields: { phase: 'paused' as const, message: 'Paused with 3 items left.' }, said: 'Paused with 3 items left.' },
    { name: 'a finished preview', fields: { phase: 'done' as const, mode: 'preview' as const, message: 'Preview ready.' }, said: 'Preview ready.' },
  ])('$name reads "$said", never each item', ({ fields, said }) => {
    expect(announcedStatus(running(fields))).toBe(said);
  });
});
