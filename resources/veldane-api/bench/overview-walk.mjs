// How many more of an account's items the deeper search reaches by walking `overview` as well
// as `comments` and `submitted`, on the sample Reddit with its oldest comments shown in
// overview only: the sweep's own listings walked one by one, the items each set reaches counted.
// Prints figures; never fails on them.
import { createRedditAccount } from '../server/reddit-account.mjs';
import { budgetFrom } from '../server/outbound.mjs';
import { SWEEP_LISTINGS } from '../server/sweep.mjs';
import { signedInParts, startSampleReddit } from '../test/helpers.mjs';

const sample = await startSampleReddit({ allowance: 100_000, oldestCommentsInOverviewOnly: true });
try {
  const { api } = await signedInParts(sample);
  const reddit = createRedditAccount({ api });
  /** @type {Map<string, Set<string>>} */
  const reached = new Map([['without', new Set()], ['with', new Set()]]);
  for (const listing of SWEEP_LISTINGS) {
    for await (const page of reddit.walk('sample_user', listing, { pageSize: 100, ownOnly: true, ask: (send) => send(budgetFrom(Date.now())) })) {
      for (const item of page.items) {
        reached.get('with')?.add(item.id);
        if (listing.where !== 'overview') reached.get('without')?.add(item.id);
      }
    }
  }
  const own = [...sample.things.values()].filter((thing) => thing.author === 'sample_user').length;
  const without = reached.get('without')?.size ?? 0;
  const withOverview = reached.get('with')?.size ?? 0;
  console.log(`Deeper search of the ${own}-item sample account, its oldest 40 comments in overview only:`);
  console.log(`  comments and submitted (${SWEEP_LISTINGS.filter((listing) => listing.where !== 'overview').length} listings): ${without} items`);
  console.log(`  with overview as well (${SWEEP_LISTINGS.length} listings): ${withOverview} items, ${withOverview - without} more`);
} finally {
  await sample.close();
}
