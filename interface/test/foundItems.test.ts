import { describe, expect, it } from 'vitest';
import { chunked } from '../src/core/limits';
import { joinFound } from '../src/core/foundItems';
import { item } from './fixtures';

describe('joining found items to the loaded ones', () => {
  const loaded = item({ id: 't1_a', body: 'replaced by a run', edited: true });
  const foundAgain = item({ id: 't1_a', body: 'as Reddit listed it before' });
  const older = item({ id: 't1_b' });

  it('adds each item once, found twice or already loaded, and keeps the loaded copy with what a run did to it', () => {
    const joined = joinFound([loaded], [foundAgain, older, { ...older }]);
    expect(joined.items).toEqual([loaded, older]);
    expect(joined.added).toEqual([older]);
  });

  it('leaves the loaded list as it was when nothing is new', () => {
    expect(joinFound([loaded], [foundAgain])).toEqual({ items: [loaded], added: [] });
  });
});

it('cuts a list into chunks of at most the given size, the last one shorter', () => {
  expect(chunked([1, 2, 3, 4, 5], 2)).toEqual([[1, 2], [3, 4], [5]]);
  expect(chunked([], 2)).toEqual([]);
});
