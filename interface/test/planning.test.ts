import { describe, expect, it } from 'vitest';
import {
  buildCleanupPlan,
  createDefaultJob,
  defaultReplacementText,
  hasLinkOrDomain,
  isKnownPlaceholder,
  isPlaceholderText,
  LINK_WARNING,
  makePlanKey,
  NO_COPY_WARNING,
  normalizeForCompare,
  SHORT_TEXT_WARNING,
} from '../src/core/planning';
import { noKeepRules } from '../src/core/keepRules';
import type { Trace } from '../src/core/traces';
import type { CleanupAction, CleanupFilters, ContentItem, ContentTypeFilter } from '../src/core/types';
import { fixedClock, item, job, localIso } from './fixtures';

describe('placeholders', () => {
  it.each([
    { text: 'Removed  with the VELDANE app ', replacement: defaultReplacementText, placeholder: true },
    { text: '\tremoved with\nthe veldane app', replacement: 'something else', placeholder: true },
    { text: 'gone for good', replacement: ' Gone  for good ', placeholder: true },
    { text: 'removed with the veldane app!', replacement: defaultReplacementText, placeholder: false },
    { text: 'removed\u00a0with the veldane app', replacement: 'x', placeholder: true },
    { text: '  ENTFERNT  mit Ü ', replacement: 'entfernt mit ü', placeholder: true },
    { text: 'entfernt mit u', replacement: 'entfernt mit ü', placeholder: false },
    { text: 'removed with the', replacement: defaultReplacementText, placeholder: false },
    { text: '', replacement: '', placeholder: false },
    { text: '   ', replacement: '', placeholder: false },
  ])('"$text" with replacement "$replacement" is a placeholder: $placeholder', ({ text, replacement, placeholder }) => {
    expect(isPlaceholderText(text, replacement)).toBe(placeholder);
  });

  it('knows only the built-in placeholders, not the job text', () => {
    expect(isKnownPlaceholder(' REMOVED with the veldane app')).toBe(true);
    expect(isKnownPlaceholder('gone for good')).toBe(false);
    expect(normalizeForCompare('  A \t B\n C ')).toBe('a b c');
  });
});

describe('link test', () => {
  it.each([
    ['my-site.com', true],
    ['Example.IO', true],
    ['see example.org today', true],
    ['visit https://x.test', true],
    ['HTTP://host', true],
    ['www.somewhere', true],
    ['foo.co.', true],
    ['built on a.dev/path', true],
    ['example.company', false],
    ['mail.comet', false],
    ['nohttp://x', false],
    ['awww.x', false],
    [defaultReplacementText, false],
  ])('%s contains a link: %s', (text, expected) => {
    expect(hasLinkOrDomain(text)).toBe(expected);
  });
});

describe('warnings', () => {
  it.each([
    { action: 'archive', archiveFirst: false, text: defaultReplacementText, warnings: [] },
    { action: 'delete', archiveFirst: false, text: defaultReplacementText, warnings: [NO_COPY_WARNING] },
    { action: 'delete', archiveFirst: true, text: 'hi', warnings: [] },
    { action: 'edit', archiveFirst: true, text: 'hi', warnings: [SHORT_TEXT_WARNING] },
    { action: 'editDelete', archiveFirst: true, text: '  seven  ', warnings: [SHORT_TEXT_WARNING] },
    { action: 'edit', archiveFirst: true, text: 'see example.org', warnings: [LINK_WARNING] },
    { action: 'edit', archiveFirst: true, text: 'Removed with the Veldane app', warnings: [] },
    { action: 'edit', archiveFirst: false, text: 'a.io', warnings: [NO_COPY_WARNING, SHORT_TEXT_WARNING, LINK_WARNING] },
  ] as { action: CleanupAction; archiveFirst: boolean; text: string; warnings: string[] }[])(
    '$action, copies $archiveFirst, text "$text"',
    ({ action, archiveFirst, text, warnings }) => {
      expect(buildCleanupPlan(job({ action, archiveFirst, replacementText: text }), []).warnings).toEqual(warnings);
    },
  );
});

describe('buildCleanupPlan', () => {
  const placeholder = item({ body: 'Removed  with the VELDANE app ', createdAt: localIso('2024-05-03') });
  const phone = item({ body: 'my phone broke', createdAt: localIso('2024-05-01') });
  const unrelated = item({ body: 'weather talk', createdAt: localIso('2024-05-02') });
  const loaded = [placeholder, phone, unrelated];

  it('gives an empty plan for no items', () => {
    const plan = buildCleanupPlan(job({ archiveFirst: false, action: 'delete' }), []);
    expect(plan).toMatchObject({ items: [], estimatedApiCalls: 0, warnings: [NO_COPY_WARNING] });
  });

  it('still deletes items a replace-then-delete run already replaced, at one call each', () => {
    const plan = buildCleanupPlan(job({ action: 'editDelete', filters: { keyword: 'phone' } }), loaded);
    expect(plan.items).toEqual([placeholder, phone]);
    // The delete of the replaced one, a replace and delete of the other, and one read-back.
    expect(plan.estimatedApiCalls).toBe(1 + 2 + 1);
  });

  it('plans an item found by its decoded text with its raw text kept', () => {
    const encoded = item({ body: 'Blu-Ray &amp; DVD', displayBody: 'Blu-Ray & DVD', createdAt: localIso('2024-05-04') });
    const plan = buildCleanupPlan(job({ action: 'editDelete', filters: { keyword: 'ray & dvd' } }), [...loaded, encoded]);
    expect(plan.items).toEqual([encoded, placeholder]);
    expect(plan.items[0]!.body).toBe('Blu-Ray &amp; DVD');
  });

  it('does not add replaced items for a plain replace', () => {
    const plan = buildCleanupPlan(job({ action: 'edit', filters: { keyword: 'phone' } }), loaded);
    expect(plan.items).toEqual([phone]);
  });

  it('plans an item once when both passes find it, and a repeated id once', () => {
    const both = item({ body: defaultReplacementText });
    const plan = buildCleanupPlan(job({ action: 'editDelete', filters: { keyword: 'veldane' } }), [both, both]);
    expect(plan.items).toEqual([both]);
  });

  it('orders newest first, with keyword matches before replaced items of the same time', () => {
    const time = localIso('2024-05-05');
    const replacedTie = item({ body: defaultReplacementText, createdAt: time });
    const phoneTie = item({ body: 'phone', createdAt: time });
    const newest = item({ body: 'phone again', createdAt: localIso('2024-05-06') });
    const plan = buildCleanupPlan(job({ action: 'editDelete', filters: { keyword: 'phone' } }), [replacedTie, phoneTie, newest]);
    expect(plan.items).toEqual([newest, phoneTie, replacedTie]);
  });

  // Copies cost Reddit nothing; each change is read back, 100 items to a call.
  it.each([
    { count: 5, action: 'archive', archiveFirst: true, calls: 0 },
    { count: 5, action: 'delete', archiveFirst: true, calls: 6 },
    { count: 5, action: 'edit', archiveFirst: true, calls: 6 },
    { count: 5, action: 'editDelete', archiveFirst: true, calls: 11 },
    { count: 5, action: 'archive', archiveFirst: false, calls: 0 },
    { count: 5, action: 'delete', archiveFirst: false, calls: 6 },
    { count: 5, action: 'editDelete', archiveFirst: false, calls: 11 },
    { count: 250, action: 'delete', archiveFirst: true, calls: 253 },
  ] as { count: number; action: CleanupAction; archiveFirst: boolean; calls: number }[])(
    '$count items, $action, copies $archiveFirst: $calls Reddit calls',
    ({ count, action, archiveFirst, calls }) => {
      const items = Array.from({ length: count }, () => item());
      expect(buildCleanupPlan(job({ action, archiveFirst }), items).estimatedApiCalls).toBe(calls);
    },
  );

  it('counts a replace of an already replaced item', () => {
    const plan = buildCleanupPlan(job({ action: 'edit', archiveFirst: false }), [placeholder]);
    expect(plan.estimatedApiCalls).toBe(1 + 1);
  });
});

describe('makePlanKey', () => {
  const items = [item({ body: 'phone one' }), item({ body: 'other' })];
  const keyOf = (overrides: Parameters<typeof job>[0]) => {
    const planned = job(overrides);
    return makePlanKey(planned, buildCleanupPlan(planned, items).items);
  };

  it('ignores preview mode', () => {
    expect(keyOf({ dryRun: true })).toBe(keyOf({ dryRun: false }));
  });

  it.each([
    { name: 'a keyword that drops an item', change: { filters: { keyword: 'phone' } } },
    { name: 'another action', change: { action: 'delete' as const } },
    { name: 'copies off', change: { archiveFirst: false } },
    { name: 'a place', change: { filters: { locationIncludes: 'x' } } },
    { name: 'another replacement text', change: { replacementText: 'gone' } },
  ])('changes with $name', ({ change }) => {
    expect(keyOf(change)).not.toBe(keyOf({}));
  });

  it('changes with the order of the items and lists the settings in a fixed order', () => {
    const planned = job({ filters: { from: '2024-01-01', to: '2024-01-31' } });
    const key = makePlanKey(planned, items);
    expect(makePlanKey(planned, [...items].reverse())).not.toBe(key);
    expect(JSON.parse(key)).toEqual({
      action: planned.action,
      archiveFirst: true,
      accountId: planned.filters.accountId,
      service: 'reddit',
      contentType: 'all',
      from: '2024-01-01',
      to: '2024-01-31',
      locationIncludes: '',
      keyword: '',
      replacementText: defaultReplacementText,
      items: items.map((entry) => entry.id),
      keep: { minScore: '', awards: false, distinguished: false, phrases: '', subreddits: '', pinned: [] },
    });
    expect(Object.keys(JSON.parse(key))).toEqual([
      'action', 'archiveFirst', 'accountId', 'service', 'contentType', 'from', 'to', 'locationIncludes', 'keyword', 'replacementText', 'items', 'keep',
    ]);
  });
});

describe('createDefaultJob', () => {
  it.each([
    { now: [2024, 3, 5, 10, 0], from: '2024-02-27', to: '2024-03-05' },
    { now: [2025, 1, 3, 0, 0], from: '2024-12-27', to: '2025-01-03' },
    { now: [2024, 3, 12, 0, 30], from: '2024-03-05', to: '2024-03-12' },
    { now: [2024, 11, 3, 23, 59], from: '2024-10-27', to: '2024-11-03' },
    { now: [2024, 4, 1, 0, 0], from: '2024-03-25', to: '2024-04-01' },
  ])('at local $now covers $from to $to', ({ now, from, to }) => {
    const [year, month, day, hours, minutes] = now as [number, number, number, number, number];
    const created = createDefaultJob(fixedClock(new Date(year, month - 1, day, hours, minutes)));
    expect(created).toEqual({
      id: 'job-local-001',
      action: 'edit',
      dryRun: true,
      archiveFirst: true,
      replacementText: 'removed with the veldane app',
      filters: { service: 'reddit', accountId: '', contentType: 'all', from, to },
      keep: { pinned: [], minScore: '', awards: false, distinguished: false, phrases: '', subreddits: '' },
    });
  });
});

describe('planning with votes, saved and hidden items', () => {
  const ownPost = item({ id: 't3_own', remoteId: 't3_own', type: 'post', title: 'My post', body: 'cast iron', createdAt: localIso('2024-05-06') });
  const ownComment = item({ id: 't1_mine', remoteId: 't1_mine', body: 'my words', createdAt: localIso('2024-05-05') });
  const trace = (kind: Trace, overrides: Partial<ContentItem>) => {
    const base = item(overrides);
    return { ...base, id: `reddit-live:${kind}:${base.remoteId}`, trace: kind, author: 'someone' };
  };
  const upvote = trace('upvoted', { remoteId: 't3_up', type: 'post', title: 'Spoke tension', body: 'wheels', createdAt: localIso('2024-05-09'), score: 900 });
  const downvote = trace('downvoted', { remoteId: 't1_down', body: 'a take', createdAt: localIso('2024-05-08'), location: 'r/linux' });
  const saved = trace('saved', { remoteId: 't1_kept', body: 'cast iron tips', createdAt: localIso('2024-05-07') });
  const hidden = trace('hidden', { remoteId: 't3_hid', type: 'post', title: 'Night trains', body: '', createdAt: localIso('2024-05-04') });
  // The account's own comment, saved too: the same thing as a trace of its own.
  const ownSaved = trace('saved', { remoteId: 't1_mine', body: 'my words', createdAt: localIso('2024-05-05') });
  const loaded = [upvote, downvote, saved, ownPost, ownComment, ownSaved, hidden];
  const names = new Map<ContentItem, string>([
    [upvote, 'upvote'], [downvote, 'downvote'], [saved, 'saved'], [ownPost, 'own post'], [ownComment, 'own comment'], [ownSaved, 'own saved'], [hidden, 'hidden'],
  ]);
  const planned = (overrides: Parameters<typeof job>[0]) => buildCleanupPlan(job({ action: 'edit', ...overrides }), loaded).items.map((entry) => names.get(entry));

  it.each([
    { contentType: 'all', items: ['own post', 'own comment'] },
    { contentType: 'post', items: ['own post'] },
    { contentType: 'comment', items: ['own comment'] },
    { contentType: 'upvoted', items: ['upvote'] },
    { contentType: 'downvoted', items: ['downvote'] },
    { contentType: 'saved', items: ['saved', 'own saved'] },
    { contentType: 'hidden', items: ['hidden'] },
    { contentType: 'traces', items: ['upvote', 'downvote', 'saved', 'own saved', 'hidden'] },
    { contentType: 'everything', items: ['upvote', 'downvote', 'saved', 'own post', 'own comment', 'own saved', 'hidden'] },
  ] as { contentType: ContentTypeFilter; items: string[] }[])('"$contentType" plans $items, newest first', ({ contentType, items }) => {
    expect(planned({ filters: { contentType } })).toEqual(items);
  });

  it.each([
    { case: 'dates are when the thing was written', filters: { contentType: 'traces', from: '2024-05-07', to: '2024-05-08' }, items: ['downvote', 'saved'] },
    { case: 'the keyword reads titles and bodies of traces', filters: { contentType: 'everything', keyword: 'cast iron' }, items: ['saved', 'own post'] },
    { case: 'the community filter', filters: { contentType: 'traces', locationIncludes: 'linux' }, items: ['downvote'] },
  ] as { case: string; filters: Partial<CleanupFilters>; items: string[] }[])('$case', ({ filters: chosen, items }) => {
    expect(planned({ filters: chosen })).toEqual(items);
  });

  it('keeps pinned traces and those the phrase and community rules name, but not by score, awards or marks', () => {
    const keep = { ...noKeepRules(), pinned: [saved.id], minScore: '10', awards: true, distinguished: true, phrases: 'a take', subreddits: '' };
    const marked = { ...hidden, awards: true, distinguished: 'moderator', stickied: true };
    const plan = buildCleanupPlan(job({ filters: { contentType: 'traces' }, keep }), [upvote, downvote, saved, marked]);
    expect(plan.items.map((entry) => entry.id)).toEqual([upvote.id, marked.id]);
    expect(plan.kept.map(({ item: entry, reason }) => [entry.id, reason.rule])).toEqual([[downvote.id, 'phrase'], [saved.id, 'pinned']]);
    const bySubreddit = buildCleanupPlan(job({ filters: { contentType: 'traces' }, keep: { ...noKeepRules(), subreddits: 'r/linux' } }), loaded);
    expect(bySubreddit.kept.map(({ item: entry }) => entry.id)).toEqual([downvote.id]);
  });

  it.each([
    { action: 'delete', items: ['upvote', 'downvote', 'saved', 'own post', 'own comment', 'hidden'] },
    { action: 'editDelete', items: ['upvote', 'downvote', 'saved', 'own post', 'own comment', 'hidden'] },
    { action: 'edit', items: ['upvote', 'downvote', 'saved', 'own post', 'own comment', 'own saved', 'hidden'] },
  ] as { action: CleanupAction; items: string[] }[])('$action: an own item the run deletes is not also unsaved', ({ action, items }) => {
    expect(planned({ action, filters: { contentType: 'everything' } })).toEqual(items);
  });

  it('counts one Reddit call a trace, whatever the action, and their read-back', () => {
    const traces = buildCleanupPlan(job({ action: 'delete', archiveFirst: true, filters: { contentType: 'traces' } }), loaded);
    // Five changes and one read-back, with no warning about text.
    expect([traces.estimatedApiCalls, traces.warnings]).toEqual([6, []]);
    const everything = buildCleanupPlan(job({ action: 'editDelete', archiveFirst: false, filters: { contentType: 'everything' } }), loaded);
    // Two own items replaced and deleted, four traces (the own saved comment goes with its delete), one read-back.
    expect(everything.estimatedApiCalls).toBe(4 + 4 + 1);
    expect(everything.warnings).toContain(NO_COPY_WARNING);
  });
});
