import { describe, expect, it } from 'vitest';
import type { RunEnding } from '../src/core/cleanupRun';
import type { UnconfirmedDelete } from '../src/core/deleteConfirmation';
import type { PausedRun, RunSummary } from '../src/core/types';
import { closingLine } from '../src/words/lastRun';
import { item, job, pausedRun } from './fixtures';

const ten = Array.from({ length: 10 }, (_, index) => item({ id: `c${index}`, remoteId: `t1_${index}` }));
const ids = (count: number) => ten.slice(0, count).map((entry) => entry.remoteId);
const failed = (kind: UnconfirmedDelete['kind'], remoteId: string): UnconfirmedDelete => ({ kind, remoteId, message: 'Reddit still shows it.', item: undefined });

/** A run over `done` of the ten items with these counts and changes still waiting for Reddit. */
function runWith(done: number, summary: Partial<RunSummary>, waiting: Pick<PausedRun, 'pendingDeletes' | 'pendingEdits'> = {}): PausedRun {
  const base = pausedRun(job({ action: 'delete', dryRun: false }), ten.slice(0, done), ten.slice(done));
  return { ...base, ...waiting, summary: { ...base.summary, deleted: 0, ...summary } };
}

interface Case {
  name: string;
  how: RunEnding['how'];
  ran: PausedRun;
  settled: PausedRun;
  confirmed?: number;
  confirmedEdits?: number;
  unconfirmed?: UnconfirmedDelete[];
  line: string;
}

const cases: Case[] = [
  {
    name: 'every delete confirmed counts as deleted',
    how: 'finished',
    ran: runWith(10, {}, { pendingDeletes: ids(10) }),
    settled: runWith(10, { deleted: 10 }, { pendingDeletes: [] }),
    confirmed: 10,
    line: 'Cleanup finished: 0 saved, 0 replaced, 10 deleted, 0 skipped. Reddit confirmed 10 of 10 deletions.',
  },
  {
    name: 'a delete Reddit failed is not counted',
    how: 'finished',
    ran: runWith(10, { archived: 10 }, { pendingDeletes: ids(10) }),
    settled: runWith(10, { archived: 10, deleted: 9, unconfirmed: 1 }, { pendingDeletes: [] }),
    confirmed: 9,
    unconfirmed: [failed('delete', 't1_3')],
    line: 'Cleanup finished: 10 saved, 0 replaced, 9 deleted, 0 skipped. Reddit confirmed 9 of 10 deletions.',
  },
  {
    name: 'replacements proven by their deletes count both ways',
    how: 'finished',
    ran: runWith(4, {}, { pendingDeletes: ids(4), pendingEdits: ids(4) }),
    settled: runWith(4, { edited: 4, deleted: 4 }, { pendingDeletes: [], pendingEdits: [] }),
    confirmed: 4,
    confirmedEdits: 4,
    line: 'Cleanup finished: 0 saved, 4 replaced, 4 deleted, 0 skipped. Reddit confirmed 4 of 4 deletions and 4 of 4 replacements.',
  },
  {
    name: 'a run with nothing to confirm says only what it did',
    how: 'finished',
    ran: runWith(3, { archived: 3, skipped: 1, kept: 2 }),
    settled: runWith(3, { archived: 3, skipped: 1, kept: 2 }),
    line: 'Cleanup finished: 3 saved, 0 replaced, 0 deleted, 1 skipped, 2 kept by your rules.',
  },
  {
    name: 'a stopped run names where it stopped, then what Reddit confirmed',
    how: 'stopped',
    ran: runWith(5, {}, { pendingDeletes: ids(5) }),
    settled: runWith(5, { deleted: 5 }, { pendingDeletes: [] }),
    confirmed: 5,
    line: 'Cleanup stopped after 5 of 10 items. Reddit confirmed 5 of 5 deletions.',
  },
];

describe('the closing line of a real run', () => {
  it.each(cases)('$name', ({ how, ran, settled, confirmed = 0, confirmedEdits = 0, unconfirmed = [], line }) => {
    const settlement = { run: settled, confirmed, confirmedEdits, confirmedUndos: 0, unconfirmed, restored: [], lines: [] };
    const waited = (ran.pendingDeletes?.length ?? 0) + (ran.pendingEdits?.length ?? 0) > 0;
    expect(closingLine({ how, ran, settlement, waited, notice: null })).toBe(line);
  });
});
