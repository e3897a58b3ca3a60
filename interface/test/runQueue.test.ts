import { describe, expect, it } from 'vitest';
import type { RunProgress } from '../src/core/types';
import { liveLabel, progressEntry } from '../src/words/runQueue';
import { item } from './fixtures';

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

describe('an item the keep rules caught at run time', () => {
  it('shows as kept by your rules, not as done, in a preview or a real run', () => {
    const event = working({ phase: 'kept', message: 'Kept comment t1_a by your rules.' });
    for (const preview of [true, false]) expect(liveLabel(event, 'delete', preview)).toBe('Kept by your rules');
    expect(progressEntry({ ...event, itemId: 't1_a' }, 'Kept by your rules', undefined)).toMatchObject({ label: 'Kept by your rules', status: 'skipped' });
  });
});

describe('the queue entry of an item that ended', () => {
  it.each([
    { phase: 'skip', label: 'Not changed', status: 'skipped', content: 'Could not delete t1_a: Reddit could not find this item.' },
    { phase: 'finish', label: 'Finished comment', status: 'done', content: 'body of a' },
  ] as const)('$phase: $label', ({ phase, label, status, content }) => {
    const event = working({ phase, message: 'Could not delete t1_a: Reddit could not find this item.' });
    const shown = liveLabel(event, 'delete', false);
    expect(shown).toBe(label);
    expect(progressEntry({ ...event, itemId: 't1_a' }, shown, item({ remoteId: 't1_a', body: 'body of a' }))).toMatchObject({ label, status, content });
  });
});
