import { describe, expect, it } from 'vitest';
import { noKeepRules } from '../src/core/keepRules';
import { buildCleanupPlan, makePlanKey } from '../src/core/planning';
import type { ContentItem, KeepReason, KeepRules } from '../src/core/types';
import { item, job, localIso } from './fixtures';

const rules = (change: Partial<KeepRules>): KeepRules => ({ ...noKeepRules(), ...change });
/** The reason planning gives for one item under these rules; null when the item stays in the plan. */
function reasonFor(subject: ContentItem, change: Partial<KeepRules>): KeepReason | null {
  const plan = buildCleanupPlan(job({ keep: rules(change) }), [subject]);
  return plan.kept[0]?.reason ?? null;
}

describe('keep rules in planning', () => {
  const plain = { id: 'plain', score: 3, body: 'An answer about Rome', location: 'r/AskHistorians' };

  it.each<{ name: string; subject: Partial<ContentItem>; change: Partial<KeepRules>; reason: KeepReason | null }>([
    { name: 'no rule set', subject: plain, change: {}, reason: null },
    { name: 'a pin', subject: plain, change: { pinned: ['plain'] }, reason: { rule: 'pinned' } },
    { name: 'a pin on an item gone from the list', subject: plain, change: { pinned: ['long-gone'] }, reason: null },
    { name: 'a score at the threshold', subject: plain, change: { minScore: '3' }, reason: { rule: 'score', score: 3, atLeast: 3 } },
    { name: 'a score below it', subject: plain, change: { minScore: '4' }, reason: null },
    { name: 'a negative threshold', subject: { ...plain, score: -2 }, change: { minScore: '-5' }, reason: { rule: 'score', score: -2, atLeast: -5 } },
    { name: 'an empty threshold', subject: plain, change: { minScore: '' }, reason: null },
    { name: 'a threshold that is not a whole number', subject: plain, change: { minScore: '2.5' }, reason: null },
    { name: 'a threshold of words', subject: plain, change: { minScore: 'ten' }, reason: null },
    { name: 'an item without a score', subject: { ...plain, score: undefined }, change: { minScore: '0' }, reason: null },
    { name: 'awards', subject: { ...plain, awards: true }, change: { awards: true }, reason: { rule: 'awards' } },
    { name: 'awards with the switch off', subject: { ...plain, awards: true }, change: {}, reason: null },
    { name: 'a moderator mark', subject: { ...plain, distinguished: 'moderator' }, change: { distinguished: true }, reason: { rule: 'distinguished' } },
    { name: 'a stickied post', subject: { ...plain, stickied: true }, change: { distinguished: true }, reason: { rule: 'stickied' } },
    { name: 'a phrase in another case', subject: { ...plain, body: 'RemindMe! in 2 days' }, change: { phrases: 'remindme!' }, reason: { rule: 'phrase', phrase: 'remindme!' } },
    { name: 'a phrase in the title', subject: { ...plain, type: 'post', title: 'Best Answer ever' }, change: { phrases: '\n  best answer  \n\n' }, reason: { rule: 'phrase', phrase: 'best answer' } },
    { name: 'a phrase in the decoded body only', subject: { ...plain, body: 'fish &amp; chips', displayBody: 'fish & chips' }, change: { phrases: 'Fish & Chips' }, reason: { rule: 'phrase', phrase: 'Fish & Chips' } },
    { name: 'blank phrase lines', subject: plain, change: { phrases: '\n   \n' }, reason: null },
    { name: 'a subreddit with r/ in another case', subject: plain, change: { subreddits: 'linux, R/askhistorians' }, reason: { rule: 'subreddit', location: 'r/AskHistorians' } },
    { name: 'a subreddit without r/, spaces between', subject: plain, change: { subreddits: 'linux  askhistorians' }, reason: { rule: 'subreddit', location: 'r/AskHistorians' } },
    { name: 'a subreddit that only contains the name', subject: plain, change: { subreddits: 'historians' }, reason: null },
    { name: 'a profile post against a subreddit of that name', subject: { ...plain, location: 'u/alice' }, change: { subreddits: 'alice' }, reason: null },
  ])('$name', ({ subject, change, reason }) => {
    expect(reasonFor(item(subject), change)).toEqual(reason);
  });

  it('gives the first rule in the table when several keep an item', () => {
    const everything = item({ id: 'all', score: 50, awards: true, distinguished: 'moderator', stickied: true, body: 'keep me', location: 'r/linux' });
    const all = { pinned: ['all'], minScore: '10', awards: true, distinguished: true, phrases: 'keep', subreddits: 'linux' };
    const order: [Partial<KeepRules>, KeepReason['rule']][] = [
      [all, 'pinned'],
      [{ ...all, pinned: [] }, 'score'],
      [{ ...all, pinned: [], minScore: '' }, 'awards'],
      [{ ...all, pinned: [], minScore: '', awards: false }, 'distinguished'],
      [{ ...all, pinned: [], minScore: '', awards: false, distinguished: false }, 'phrase'],
      [{ ...all, pinned: [], minScore: '', awards: false, distinguished: false, phrases: '' }, 'subreddit'],
    ];
    for (const [change, rule] of order) expect(reasonFor(everything, change)?.rule).toBe(rule);
  });

  it('applies after the filters, keeps plan order, and leaves the estimate and items to what the run touches', () => {
    const older = item({ body: 'phone, keep', createdAt: localIso('2024-05-01') });
    const newer = item({ body: 'phone, keep too', createdAt: localIso('2024-05-03') });
    const touched = item({ body: 'phone', createdAt: localIso('2024-05-02') });
    const filteredOut = item({ body: 'keep but no match', createdAt: localIso('2024-05-04') });
    const plan = buildCleanupPlan(
      job({ action: 'editDelete', archiveFirst: true, filters: { keyword: 'phone' }, keep: rules({ phrases: 'keep' }) }),
      [older, newer, touched, filteredOut],
    );
    expect(plan.items).toEqual([touched]);
    expect(plan.kept.map((kept) => kept.item)).toEqual([newer, older]);
    expect(plan.estimatedApiCalls).toBe(3);
  });

  it('changes the plan key with each rule and each pin, but not with the order of the pins', () => {
    const items = [item({ id: 'a', score: 1 }), item({ id: 'b', score: 1 })];
    const keyOf = (change: Partial<KeepRules>) => {
      const planned = job({ keep: rules(change) });
      return makePlanKey(planned, buildCleanupPlan(planned, items).items);
    };
    const base = keyOf({});
    const changes: Partial<KeepRules>[] = [
      { pinned: ['gone'] },
      { minScore: '500' },
      { minScore: 'x' },
      { awards: true },
      { distinguished: true },
      { phrases: 'nothing matches' },
      { subreddits: 'nowhere' },
    ];
    for (const change of changes) expect(keyOf(change), JSON.stringify(change)).not.toBe(base);
    expect(keyOf({ pinned: ['b', 'a'] })).toBe(keyOf({ pinned: ['a', 'b'] }));
    expect(JSON.parse(keyOf({ pinned: ['b', 'a'] })).keep.pinned).toEqual(['a', 'b']);
    expect(makePlanKey({ ...job(), keep: undefined }, items)).toBe(makePlanKey(job(), items));
  });
});
