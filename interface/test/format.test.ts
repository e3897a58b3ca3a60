import { describe, expect, it } from 'vitest';
import { diagnosticEntry, manualLogEntry } from '../src/core/activity';
import { accountLabel, actionLabels, countByType, detailParts, itemMetaParts, summarizeItem, typeBreakdown } from '../src/words/format';
import { serviceLabels } from '../src/core/text';
import { pluralize } from '../src/core/text';
import type { ServiceAccount } from '../src/core/types';
import { fixedClock, item, localIso } from './fixtures';

describe('counts', () => {
  it.each([
    [1, '1 copy'],
    [0, '0 copies'],
    [2, '2 copies'],
    // Grouped as "about 1,000" is in the sentences beside the counts.
    [1000, '1,000 copies'],
    [12345, '12,345 copies'],
  ])('pluralize(%i) is %s', (count, text) => {
    expect(pluralize(count, 'copy', 'copies')).toBe(text);
  });

  it('counts items by type', () => {
    const items = [item({ type: 'post' }), item({ type: 'comment' }), item({ type: 'post' })];
    expect(countByType(items)).toEqual({ post: 2, comment: 1, message: 0 });
  });

  it.each([
    { counts: { post: 0, comment: 0, message: 0 }, service: 'reddit' as const, text: '' },
    { counts: { post: 2, comment: 0, message: 0 }, service: 'reddit' as const, text: '2 posts' },
    { counts: { post: 3, comment: 1, message: 4 }, service: null, text: '3 posts / 1 comment' },
    { counts: { post: 3, comment: 1, message: 1 }, service: 'discord' as const, text: '1 message' },
  ])('typeBreakdown of $counts for $service is "$text"', ({ counts, service, text }) => {
    expect(typeBreakdown(counts, service)).toBe(text);
  });

  it('labels services and actions', () => {
    expect(serviceLabels).toEqual({ reddit: 'Reddit', discord: 'Discord' });
    expect(actionLabels).toEqual({ archive: 'Save copies', edit: 'Replace text', delete: 'Delete', editDelete: 'Replace + delete' });
  });
});

describe('accountLabel', () => {
  const base: ServiceAccount = { id: 'x', service: 'reddit', displayName: 'Alice A.', status: 'connected', archivedCount: 0, deletedCount: 0 };
  it.each([
    { account: null, label: 'No account' },
    { account: { ...base, username: 'alice' }, label: 'u/alice' },
    { account: base, label: 'u/Alice A.' },
    { account: { ...base, username: '' }, label: 'u/' },
    { account: { ...base, service: 'discord' as const, username: 'al' }, label: 'Alice A.' },
  ])('$label', ({ account, label }) => {
    expect(accountLabel(account)).toBe(label);
  });
});

describe('summarizeItem', () => {
  const text = (length: number) => 'a'.repeat(length);
  it.each([
    { name: 'no item', subject: null, summary: '' },
    { name: 'exactly the limit', subject: item({ body: text(170) }), summary: text(170) },
    { name: 'one over the limit', subject: item({ body: text(171) }), summary: `${text(167)}...` },
    { name: 'a cut that ends in a space', subject: item({ body: `${text(166)}  ${text(10)}` }), summary: `${text(166)}...` },
    { name: 'a title without body', subject: item({ title: 'A', body: '' }), summary: 'A' },
    { name: 'title and body', subject: item({ title: 'Hi', body: 'there' }), summary: 'Hi: there' },
    { name: 'the decoded forms', subject: item({ title: 'Blu-Ray &amp; DVD', displayTitle: 'Blu-Ray & DVD', body: 'a &gt; b', displayBody: 'a > b' }), summary: 'Blu-Ray & DVD: a > b' },
    { name: 'a decoded body with the raw title', subject: item({ title: 'Q&amp;A', body: 'x &amp; y', displayBody: 'x & y' }), summary: 'Q&amp;A: x & y' },
    { name: 'white space runs', subject: item({ body: ' \n x \t\n y\t ' }), summary: 'x y' },
  ])('$name', ({ subject, summary }) => {
    expect(summarizeItem(subject)).toBe(summary);
  });

  it('takes another limit', () => {
    expect(summarizeItem(item({ body: 'abcdefghij' }), 8)).toBe('abcde...');
  });
});

describe('itemMetaParts', () => {
  it.each([
    { name: 'no item', subject: null, parts: detailParts('Waiting for item details') },
    {
      name: 'a full item',
      subject: item({ location: 'r/cats', createdAt: localIso('2025-03-03', '23:30:00'), score: 0, replies: 1 }),
      parts: [
        { id: 'location', label: 'r/cats' },
        { id: 'date', label: 'Mar 3, 2025' },
        { id: 'score', label: '0', icon: 'upvote' },
        { id: 'replies', label: '1 replies' },
      ],
    },
    { name: 'no location and no readable date', subject: item({ location: '', createdAt: 'unknown' }), parts: [] },
  ])('$name', ({ subject, parts }) => {
    expect(itemMetaParts(subject)).toEqual(parts);
  });
});

describe('activity entries', () => {
  const sources = { clock: fixedClock(new Date(2024, 4, 1, 14, 5)), random: () => 0.5 };

  it('makes a log entry the page wrote itself', () => {
    const entry = manualLogEntry('success', 'Reddit connected.', sources);
    expect(entry).toEqual({ id: `manual-log-${sources.clock.now()}-80000000`, time: '14:05', level: 'success', message: 'Reddit connected.' });
  });

  it.each([
    { detail: 'plain words', text: 'plain words' },
    { detail: { jobId: 'job-local-001', itemCount: 2 }, text: '{\n  "jobId": "job-local-001",\n  "itemCount": 2\n}' },
  ])('makes a diagnostic with detail $text', ({ detail, text }) => {
    const entry = diagnosticEntry('info', 'Cleanup started', detail, sources);
    expect(entry).toEqual({ id: `diagnostic-${sources.clock.now()}-80000000`, time: '14:05', level: 'info', title: 'Cleanup started', detail: text });
  });

  it('gives entries made in one millisecond different ids', () => {
    const clock = fixedClock(1);
    const ids = new Set(Array.from({ length: 50 }, () => manualLogEntry('info', 'x', { clock, random: Math.random }).id));
    expect(ids.size).toBe(50);
    expect([...ids].every((id) => /^manual-log-1-[0-9a-f]+$/.test(id))).toBe(true);
  });
});
