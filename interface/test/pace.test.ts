import { describe, expect, it } from 'vitest';
import { durationText, paceNote, paceText, retryWaitText, timeLeftText } from '../src/words/pace';
import { itemsLeft, paceFigures } from '../src/core/pace';
import { pausedStatus } from '../src/words/legStatus';
import { idleStatus, type RunStatus } from '../src/words/runStatus';
import { item, job, pausedRun } from './fixtures';

const SECOND = 1000;

function running(completed: number, total: number, activeMs: number, phase: RunStatus['phase'] = 'running'): RunStatus {
  return { ...idleStatus(), phase, mode: 'apply', completed, total, ...paceFigures(completed, total, activeMs) };
}

describe('durationText', () => {
  it.each([
    [0, 'under 1 sec'],
    [-5, 'under 1 sec'],
    [NaN, 'under 1 sec'],
    [Infinity, 'under 1 sec'],
    [1, '1 sec'],
    [1_499, '1 sec'],
    [1_500, '2 sec'],
    [59_499, '59 sec'],
    [59_500, '1 min'],
    [89 * SECOND, '1 min'],
    [90 * SECOND, '2 min'],
    [3_569 * SECOND, '59 min'],
    [3_570 * SECOND, '1 hr'],
    [3_599 * SECOND, '1 hr'],
    [3_660 * SECOND, '1 hr 1 min'],
    [26 * 3_600 * SECOND + 30 * 60 * SECOND, '26 hr 30 min'],
  ])('%d ms reads %s', (ms, text) => {
    expect(durationText(ms)).toBe(text);
  });
});

describe('paceFigures', () => {
  it.each([
    { args: [0, 10, 0], figures: { activeMs: 0, remaining: 10 } },
    { args: [0, 10, 5_000], figures: { activeMs: 5_000, remaining: 10 } },
    { args: [3, 10, 0], figures: { activeMs: 0, remaining: 7 } },
    { args: [4, 10, 8_000], figures: { activeMs: 8_000, remaining: 6, averageItemMs: 2_000, estimatedRemainingMs: 12_000 } },
    { args: [12, 10, 6_000], figures: { activeMs: 6_000, remaining: 0, averageItemMs: 500, estimatedRemainingMs: 0 } },
  ] as { args: [number, number, number]; figures: object }[])('completed, total, active $args', ({ args, figures }) => {
    expect(paceFigures(...args)).toEqual(figures);
  });
});

describe('pace and time-left texts', () => {
  it.each([
    { name: 'idle', status: idleStatus(), pace: 'Pace after first item', left: 'No items left' },
    { name: 'running before the first item', status: running(0, 10, 2_000), pace: 'Measuring pace', left: 'ETA after first item' },
    { name: 'saving without figures', status: { ...idleStatus(), phase: 'saving', total: 3 } as RunStatus, pace: 'Measuring pace', left: 'ETA after first item' },
    { name: 'planning before the first item', status: running(0, 10, 0, 'planning'), pace: 'Pace after first item', left: 'ETA after first item' },
    { name: 'fast items', status: running(5, 10, 2_000), pace: 'Under 1 sec/item', left: '~2 sec left' },
    { name: 'a 90 second average', status: running(2, 4, 180 * SECOND), pace: '~2 min/item', left: '~3 min left' },
    { name: 'an hour left', status: running(1, 3, 1_830 * SECOND), pace: '~31 min/item', left: '~1 hr 1 min left' },
    { name: 'paused with figures', status: running(3, 10, 30 * SECOND, 'paused'), pace: '~10 sec/item', left: '~1 min left' },
    { name: 'done', status: running(10, 10, 10 * SECOND, 'done'), pace: '~1 sec/item', left: 'No items left' },
    { name: 'remaining wins over total', status: { ...running(2, 10, 4_000), remaining: 0 }, pace: '~2 sec/item', left: 'No items left' },
    // The estimate knows nothing of the wait, so it is not given beside "Going on in 7 min".
    { name: 'waiting for Reddit', status: { ...running(5, 10, 2_000), redditWait: 'Reddit asked Veldane to wait. Going on in 7 min.' }, pace: 'Under 1 sec/item', left: 'Waiting for Reddit' },
  ])('$name', ({ status, pace, left }) => {
    expect(paceText(status)).toBe(pace);
    expect(timeLeftText(status)).toBe(left);
  });

  it.each([
    ['asked', 7 * 60_000, 'Reddit asked Veldane to wait. Going on in 7 min.'],
    ['unreachable', 30_000, 'Veldane cannot reach Reddit. Trying again in 30 sec.'],
  ] as const)('a wait Reddit %s for reads %j', (reason, ms, text) => {
    expect(retryWaitText(ms, reason)).toBe(text);
  });

  it('counts items left from remaining, else from the totals, never below 0', () => {
    expect(itemsLeft({ completed: 2, total: 10, remaining: 5 })).toBe(5);
    expect(itemsLeft({ completed: 2, total: 10 })).toBe(8);
    expect(itemsLeft({ completed: 12, total: 10 })).toBe(0);
  });

  it.each([
    ['apply', 'Paced for Reddit limits'],
    ['preview', 'Preview pace'],
  ] as const)('the pace note of %s', (mode, note) => {
    expect(paceNote(mode)).toBe(note);
  });
});

describe("a held run's time left", () => {
  const done = [item({ remoteId: 't1_a' }), item({ remoteId: 't1_b' })];
  const left = (bodies: string[]) => bodies.map((body, index) => item({ remoteId: `t1_${index}`, body }));
  // Two items done in 4 sec: at that pace the three left take 6 sec.
  it.each([
    { name: 'at full pace', settings: { action: 'delete' }, bodies: ['a', 'b', 'c'], timeLeft: '~6 sec left' },
    { name: 'gentle, a delete each', settings: { action: 'delete', pace: 'gentle' }, bodies: ['a', 'b', 'c'], timeLeft: '~18 sec left' },
    { name: 'gentle, a replacement and a delete each', settings: { action: 'editDelete', pace: 'gentle' }, bodies: ['a', 'b', 'c'], timeLeft: '~36 sec left' },
    { name: 'gentle, one already replaced', settings: { action: 'editDelete', pace: 'gentle', replacementText: 'gone' }, bodies: ['gone', 'b', 'c'], timeLeft: '~30 sec left' },
    { name: 'gentle, copies alone send nothing', settings: { action: 'archive', pace: 'gentle' }, bodies: ['a', 'b', 'c'], timeLeft: '~6 sec left' },
    { name: 'a gentle preview', settings: { action: 'delete', pace: 'gentle', dryRun: true }, bodies: ['a', 'b', 'c'], timeLeft: '~6 sec left' },
  ] as const)('$name', ({ settings, bodies, timeLeft }) => {
    const held = pausedRun(job({ dryRun: false, ...settings }), done, left([...bodies]));
    expect(timeLeftText(pausedStatus(held, 'key'))).toBe(timeLeft);
  });
});
