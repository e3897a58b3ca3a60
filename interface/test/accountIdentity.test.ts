import { describe, expect, it } from 'vitest';
import {
  accountHandle,
  accountIdentityKey,
  accountScore,
  identityKey,
  mergeAccounts,
  sameAccount,
} from '../src/core/accountIdentity';
import { accountKey } from '../src/core/contract';
import { accountFromPausedRun } from '../src/service/pausedRun';
import { account, job } from './fixtures';

describe('the forms of one account id', () => {
  // Each column is one rule; they differ on purpose, and this table shows where.
  it.each([
    { id: 'reddit-live:u/Alice', normalized: 'alice', handle: 'Alice', key: 'reddit:alice', pausedName: 'Alice' },
    { id: 'reddit:alice', normalized: 'alice', handle: 'alice', key: 'reddit:alice', pausedName: 'alice' },
    { id: 'u/ALICE ', normalized: 'alice', handle: 'ALICE', key: 'reddit:alice', pausedName: 'ALICE' },
    { id: 'discord-live:1234', normalized: '1234', handle: '1234', key: 'reddit:1234', pausedName: '1234' },
    { id: 'reddit-live:reddit:u/bob', normalized: 'bob', handle: 'bob', key: 'reddit:bob', pausedName: 'bob' },
    { id: 'reddit-live:', normalized: '', handle: '', key: 'reddit:', pausedName: null },
  ])('$id', ({ id, normalized, handle, key, pausedName }) => {
    expect(accountKey(id)).toBe(normalized);
    expect(accountHandle(id)).toBe(handle);
    expect(identityKey('reddit', accountHandle(id))).toBe(key);
    expect(accountFromPausedRun(job({ filters: { accountId: id } }))?.username ?? null).toBe(pausedName);
  });

  it.each([
    { a: 'reddit-live:u/Alice', b: 'reddit:alice', same: true },
    { a: 'reddit-live:u/Alice', b: 'u/ALICE ', same: true },
    { a: 'reddit-live:u/Alice', b: 'reddit-live:u/Bob', same: false },
    { a: '', b: '', same: false },
    { a: 'reddit:alice', b: undefined, same: false },
    { a: 'Exact', b: 'Exact', same: true },
  ])('sameAccount($a, $b) is $same', ({ a, b, same }) => {
    expect(sameAccount(a, b)).toBe(same);
  });

  it('keys an account by its username, or its display name without one', () => {
    expect(accountIdentityKey(account({ username: 'u/Alice ' }))).toBe('reddit:alice');
    expect(accountIdentityKey(account({ username: '', displayName: 'Alice' }))).toBe('reddit:alice');
  });
});

describe('ranking and merging accounts', () => {
  it.each([
    { name: 'connected live with a note', subject: account({ note: 'x' }), score: 121 },
    { name: 'connected live', subject: account(), score: 120 },
    { name: 'needs-auth live', subject: account({ status: 'needs-auth' }), score: 70 },
    { name: 'connected, other id form', subject: account({ id: 'reddit:alice' }), score: 100 },
    { name: 'disabled', subject: account({ id: 'reddit:alice', status: 'disabled' }), score: 0 },
  ])('$name scores $score', ({ subject, score }) => {
    expect(accountScore(subject)).toBe(score);
  });

  it('keeps the higher-ranked report of one person where the first stood', () => {
    const bob = account({ id: 'reddit:bob', username: 'bob', displayName: 'bob' });
    const liveNeedsAuth = account({ id: 'reddit-live:u/Alice', username: 'Alice', status: 'needs-auth' });
    const connected = account({ id: 'reddit:alice', username: 'alice' });
    expect(mergeAccounts([liveNeedsAuth, bob, connected]).map((a) => a.id)).toEqual(['reddit:alice', 'reddit:bob']);
  });

  it('keeps the first of equal rank, and prefers a note', () => {
    const first = account({ id: 'reddit:alice' });
    const second = account({ id: 'reddit:ALICE' });
    expect(mergeAccounts([first, second])).toEqual([first]);
    const noted = account({ id: 'reddit:Alice', note: 'Recovered' });
    expect(mergeAccounts([first, noted])).toEqual([noted]);
  });
});
