/**
 * How long the plan rebuild that runs on every keystroke takes: buildCleanupPlan plus
 * makePlanKey over loaded histories of growing size, median of repeated runs.
 */
import { buildCleanupPlan, createDefaultJob, defaultReplacementText, makePlanKey } from '../src/core/planning';
import type { CleanupJob, ContentItem, KeepRules } from '../src/core/types';
import { systemClock } from '../src/store/appEnvironment';

const SIZES = [
  { items: 1_000, targetMs: 2, runs: 200 },
  { items: 10_000, targetMs: 16, runs: 60 },
  { items: 100_000, targetMs: 160, runs: 15 },
];
const WARM_UP_RUNS = 5;
const SUBREDDITS = ['r/typescript', 'r/cats', 'r/AskReddit', 'r/programming', 'r/cooking', 'r/phones'];
const WORDS = 'the a phone battery update screen thanks really think would could recipe garlic kitten compiler types release'.split(' ');

/**
 * A deterministic history: mixed posts and comments over five years, some already replaced,
 * newest first as the service lists it.
 */
function history(count: number): ContentItem[] {
  let seed = 42;
  const next = () => (seed = (seed * 1_103_515_245 + 12_345) % 2 ** 31) / 2 ** 31;
  const sentence = (length: number) => Array.from({ length }, () => WORDS[Math.floor(next() * WORDS.length)]).join(' ');
  const newest = Date.UTC(2025, 0, 1);
  const ages = Array.from({ length: count }, () => Math.floor(next() * 5 * 365 * 86_400_000)).sort((a, b) => a - b);
  return ages.map((age, index) => {
    const post = next() < 0.2;
    return {
      id: `reddit-${index}`,
      service: 'reddit',
      type: post ? 'post' : 'comment',
      remoteId: `${post ? 't3' : 't1'}_${index.toString(36)}`,
      accountId: 'reddit-live:u/alice',
      ...(post && { title: sentence(8) }),
      body: next() < 0.05 ? defaultReplacementText : sentence(10 + Math.floor(next() * 50)),
      location: SUBREDDITS[Math.floor(next() * SUBREDDITS.length)]!,
      createdAt: new Date(newest - age).toISOString(),
      score: Math.floor(next() * 500),
      replies: Math.floor(next() * 20),
      // Marks by position, so the texts and times above stay as they were.
      ...(index % 29 === 3 && { awards: true }),
      ...(index % 41 === 7 && { distinguished: 'moderator' }),
      ...(index === 11 && { stickied: true }),
    };
  });
}

/** Every rule set, as a person with a long list of pins and phrases would have them. */
const EVERY_RULE: KeepRules = {
  pinned: Array.from({ length: 200 }, (_, index) => `reddit-${index * 37}`),
  minScore: '450',
  awards: true,
  distinguished: true,
  phrases: 'garlic kitten\nthanks really\n!remindme\nscreen update release\nbest answer',
  subreddits: 'r/cats, cooking AskReddit',
};

function typingJob(): CleanupJob {
  const job = createDefaultJob(systemClock);
  return {
    ...job,
    action: 'editDelete',
    filters: { ...job.filters, accountId: 'reddit:alice', keyword: 'phone', from: '2021-06-01', to: '2024-12-31' },
  };
}

/** The first rebuild over a freshly loaded list, then the median of the rebuilds that follow. */
function measure(job: CleanupJob, items: ContentItem[], runs: number) {
  const times: number[] = [];
  let planned = 0;
  for (let run = 0; run <= WARM_UP_RUNS + runs; run += 1) {
    const started = performance.now();
    const plan = buildCleanupPlan(job, items);
    makePlanKey(job, plan.items);
    times.push(performance.now() - started);
    planned = plan.items.length;
  }
  const first = times[0]!;
  const repeated = times.slice(1 + WARM_UP_RUNS).sort((a, b) => a - b);
  return { first, median: repeated[Math.floor(repeated.length / 2)]!, planned };
}

console.log('Plan rebuild (buildCleanupPlan + makePlanKey), replace-then-delete with a keyword and a date range');
console.log('items     planned   first ms   median ms   target ms   median within target');
const column = (value: string | number, width: number) => String(value).padStart(width);
for (const { items: count, targetMs, runs } of SIZES) {
  const { first, median, planned } = measure(typingJob(), history(count), runs);
  console.log(
    `${String(count).padEnd(9)} ${String(planned).padEnd(9)} ${column(first.toFixed(2), 8)}   ${column(median.toFixed(2), 9)}   ${column(targetMs, 9)}   ${median <= targetMs ? 'yes' : 'NO'}`,
  );
}

const KEEP_ITEMS = 10_000;
const KEEP_RUNS = 60;
console.log('');
console.log(`Plan rebuild at ${KEEP_ITEMS.toLocaleString('en-US')} items, without keep rules and with every rule set (target: at most twice)`);
console.log('rules     planned   kept   first ms   median ms');
const loaded = history(KEEP_ITEMS);
const medians: number[] = [];
for (const [name, keep] of [['none', undefined], ['every', EVERY_RULE]] as const) {
  const job = { ...typingJob(), ...(keep && { keep }) };
  const { first, median, planned } = measure(job, loaded, KEEP_RUNS);
  const kept = buildCleanupPlan(job, loaded).kept.length;
  medians.push(median);
  console.log(`${name.padEnd(9)} ${String(planned).padEnd(9)} ${String(kept).padEnd(6)} ${column(first.toFixed(2), 8)}   ${column(median.toFixed(2), 9)}`);
}
const ratio = medians[1]! / medians[0]!;
console.log(`with rules / without: ${ratio.toFixed(2)}x, within twice: ${ratio <= 2 ? 'yes' : 'NO'}`);
