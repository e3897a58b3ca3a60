import { describe, expect, it } from 'vitest';
import { createCheckpointWrites } from '../src/store/checkpointWrites';
import { createTimerSet } from '../src/store/timerSet';
import type { PausedRun } from '../src/core/types';
import { manualTimers } from './timers';

const checkpoint = (n: number) => ({ id: `checkpoint-${n}` }) as PausedRun;

/** A store whose every write takes `writeMs` on the clock, recording what reached it. */
function writesCosting(writeMs: number) {
  let now = 1_000;
  const clock = { now: () => now };
  const timers = manualTimers();
  const timerSet = createTimerSet(timers);
  const stored: string[] = [];
  const writes = createCheckpointWrites({
    clock,
    timers: timerSet,
    store: (run) => {
      stored.push(run.id);
      now += writeMs;
    },
    remove: () => stored.push('removed'),
  });
  return { writes, stored, timers, timerSet, pass: (ms: number) => void (now += ms) };
}

type Costly = ReturnType<typeof writesCosting>;

/** Lets the sleep's promise settle after its timer fired. */
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('checkpoint writes', () => {
  it('writes every checkpoint while writing is cheap', () => {
    const { writes, stored } = writesCosting(0);
    [1, 2, 3].forEach((n) => writes.write(checkpoint(n), { deferrable: true }));
    expect(stored).toEqual(['checkpoint-1', 'checkpoint-2', 'checkpoint-3']);
  });

  it('holds back costly checkpoints and writes only the newest once the wait is over', async () => {
    const { writes, stored, timers, pass } = writesCosting(200);
    writes.write(checkpoint(1), { deferrable: true });
    pass(50);
    writes.write(checkpoint(2), { deferrable: true });
    writes.write(checkpoint(3), { deferrable: true });
    expect(stored).toEqual(['checkpoint-1']);
    expect(timers.requested).toEqual([1_750]);
    timers.expireAll();
    await settle();
    expect(stored).toEqual(['checkpoint-1', 'checkpoint-3']);
  });

  it.each([
    { when: 'a record that cannot wait comes', then: ['checkpoint-1', 'paused-job'], act: (w: Costly) => w.writes.write({ id: 'paused-job' } as PausedRun, { deferrable: false }) },
    { when: 'the record is removed', then: ['checkpoint-1', 'removed'], act: (w: Costly) => w.writes.clear() },
    { when: 'the page goes away', then: ['checkpoint-1', 'checkpoint-2'], act: (w: Costly) => w.timerSet.dispose() },
  ])('a held checkpoint, when $when, ends as $then', async ({ act, then }) => {
    const costly = writesCosting(200);
    costly.writes.write(checkpoint(1), { deferrable: true });
    costly.writes.write(checkpoint(2), { deferrable: true });
    act(costly);
    costly.timers.expireAll();
    await settle();
    expect(costly.stored).toEqual(then);
  });
});
