import { describe, expect, it } from 'vitest';
import { findBack, isBack, type ChangedItem } from '../src/core/recheck';
import { ACCOUNT, item } from './fixtures';

const PLACEHOLDER = 'removed & gone';

const deleted = (overrides: Partial<ChangedItem> = {}): ChangedItem => ({
  id: 't1_a',
  type: 'comment',
  action: 'delete',
  replacementText: null,
  changedAt: '2025-03-01T10:00:00.000Z',
  ...overrides,
});
const replaced = (overrides: Partial<ChangedItem> = {}): ChangedItem => deleted({ action: 'edit', replacementText: PLACEHOLDER, ...overrides });

describe('whether a changed item is back on Reddit', () => {
  const cases: [string, ChangedItem, ReturnType<typeof item> | undefined, boolean][] = [
    ['a delete Reddit no longer shows', deleted(), undefined, false],
    ['a delete shown again under the account', deleted(), item({ remoteId: 't1_a' }), true],
    ['a delete shown again under another spelling of the account', deleted(), item({ remoteId: 't1_a', accountId: 'reddit:ALICE' }), true],
    ['a delete shown under someone else', deleted(), item({ remoteId: 't1_a', accountId: 'reddit-live:u/bob' }), false],
    ['a replace-then-delete shown again with its placeholder', deleted({ replacementText: PLACEHOLDER }), item({ remoteId: 't1_a', body: 'removed &amp; gone', displayBody: PLACEHOLDER }), true],
    ['an edit that still reads as the replacement, entities decoded', replaced(), item({ remoteId: 't1_a', body: 'removed &amp; gone', displayBody: PLACEHOLDER }), false],
    ['an edit showing its old text', replaced(), item({ remoteId: 't1_a', body: 'my old words', displayBody: 'my old words' }), true],
    ['an edit whose raw text only differs by its entities', replaced(), item({ remoteId: 't1_a', body: 'removed &amp; gone' }), true],
    ['an edit of an item deleted since', replaced(), undefined, false],
    ['a post edit whose text reads as the replacement', replaced({ type: 'post' }), item({ type: 'post', remoteId: 't1_a', title: 'A title', body: PLACEHOLDER }), false],
  ];

  it.each(cases)('%s', (_name, change, shown, back) => {
    expect(isBack(change, shown, ACCOUNT)).toBe(back);
  });

  it('lists the asked changes that are back, in the order asked, each with what Reddit shows now', () => {
    const shownA = item({ remoteId: 't1_a' });
    const shownC = item({ remoteId: 't1_c', displayBody: 'old again' });
    const shownD = item({ remoteId: 't1_d', displayBody: PLACEHOLDER });
    const changes = [replaced({ id: 't1_c' }), deleted({ id: 't1_b' }), replaced({ id: 't1_d' }), deleted({ id: 't1_a' })];
    expect(findBack(changes, [shownA, shownD, shownC], ACCOUNT)).toEqual([
      { change: changes[0], item: shownC },
      { change: changes[3], item: shownA },
    ]);
  });
});
