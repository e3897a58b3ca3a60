// How Reddit orders a user's listing for each `sort` and time window `t`. Every listing stops
// at the cap, but each order puts other things first, so other orders reach other things.

export const LISTING_CAP = 1000;

const HOUR_SECONDS = 3600;
/** @type {Record<string, number>} */
const WINDOW_SECONDS = {
  hour: HOUR_SECONDS,
  day: 24 * HOUR_SECONDS,
  week: 7 * 24 * HOUR_SECONDS,
  month: 30 * 24 * HOUR_SECONDS,
  year: 365 * 24 * HOUR_SECONDS,
};
// Reddit's hot ranking counts time from this moment, in steps of 12.5 hours per tenfold score.
const HOT_EPOCH = 1134028003;
const HOT_STEP_SECONDS = 45000;

/** @typedef {import('./data.mjs').Thing} Thing */

/** @param {Thing} thing */
function hotness(thing) {
  const order = Math.log10(Math.max(Math.abs(thing.score), 1));
  return Math.sign(thing.score) * order + (thing.createdUtc - HOT_EPOCH) / HOT_STEP_SECONDS;
}

// The sample keeps a score, not the votes behind it: a score near zero stands for votes that
// cancel out, which is what Reddit ranks as controversial.
/** @type {Record<string, (a: Thing, b: Thing) => number>} */
const ORDERS = {
  new: () => 0,
  hot: (a, b) => hotness(b) - hotness(a),
  top: (a, b) => b.score - a.score,
  controversial: (a, b) => Math.abs(a.score) - Math.abs(b.score),
};

/**
 * The things of one listing in its order, capped as Reddit caps it. Like Reddit, `t` counts
 * only for top and controversial, and an unknown sort lists the newest first.
 * @param {Thing[]} things the listing's candidates
 * @param {{ sort: string | null, t: string | null, now: number }} request `now` in Unix seconds
 */
export function orderListing(things, { sort, t, now }) {
  const order = Object.hasOwn(ORDERS, sort ?? '') ? String(sort) : 'new';
  const windowed = (order === 'top' || order === 'controversial') && t && Object.hasOwn(WINDOW_SECONDS, t)
    ? things.filter((thing) => thing.createdUtc >= now - WINDOW_SECONDS[t])
    : things;
  const newestFirst = (/** @type {Thing} */ a, /** @type {Thing} */ b) => b.createdUtc - a.createdUtc;
  return [...windowed].sort((a, b) => ORDERS[order](a, b) || newestFirst(a, b)).slice(0, LISTING_CAP);
}
