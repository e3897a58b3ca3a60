import { describe, expect, it } from 'vitest';
import type { RunProgress } from '../src/core/types';
import { liveLabel } from '../src/store/runQueue';

const working = (fields: Partial<RunProgress>): RunProgress => ({ completed: 0, total: 1, message: '', phase: 'action', itemId: 't1_a', itemType: 'comment', ...fields });

describe('the queue label of an item at work', () => {
  it.each([
    { action: 'editDelete', event: working({ message: 'Processing comment t1_a.' }), label: 'Replacing comment...' },
    { action: 'editDelete', event: working({ action: 'edit', message: 'Deleting is next.' }), label: 'Replacing comment...' },
    { action: 'editDelete', event: working({ action: 'delete', message: 'Replacing first.' }), label: 'Deleting comment...' },
    { action: 'delete', event: working({}), label: 'Deleting comment...' },
    { action: 'edit', event: working({}), label: 'Replacing comment...' },
    { action: 'archive', event: working({}), label: 'Processing comment...' },
  ] as const)('$action, step $event.action: $label', ({ action, event, label }) => {
    expect(liveLabel(event, action, false)).toBe(label);
  });
});
