// What the account did to other people's things: upvotes, downvotes, saved and hidden items,
// with Reddit's listings of them and the calls that undo them. Off unless asked for, so the
// account's own items stay the only things a default sample shows.
import { makeRandom } from './data.mjs';

const DAY_SECONDS = 86400;
// How many of the account's newest own items carry the upvote Reddit gives an author.
const OWN_UPVOTES = 10;
const OTHER_AUTHORS = ['quiet_fern', 'railway_ada', 'cast_iron_bo', 'north_gate', 'lens_and_light'];
const TITLES = ['A question about spoke tension', 'Ten years of tomatoes', 'Cron, explained slowly', 'Night trains compared'];
const BODIES = ['This saved my weekend.', 'Worth reading twice.', 'I disagree, and here is why.', 'Bookmarking for later.'];

/** @typedef {import('./data.mjs').Thing} Thing */
/** @typedef {'upvoted' | 'downvoted' | 'saved' | 'hidden'} TraceListing */
/** @typedef {{ likes: boolean | null, saved: boolean, hidden: boolean }} Mark */

export const TRACE_LISTINGS = /** @type {const} */ (['upvoted', 'downvoted', 'saved', 'hidden']);

/** @param {Thing} thing */
const nameOf = (thing) => `${thing.kind}_${thing.id}`;

/**
 * Other people's posts and comments the account acted on, and the marks of every thing it
 * acted on (a few of its own among them), deterministic for a seed and a day.
 * @param {{ seed: number, now: number, count: number, own: Thing[] }} options `own` newest first
 * @returns {{ things: Thing[], marks: Map<string, Mark> }}
 */
export function generateTraces({ seed, now, count, own }) {
  const random = makeRandom(seed ^ 0x7ace5);
  /** @type {Thing[]} */
  const things = [];
  /** @type {Map<string, Mark>} */
  const marks = new Map();
  for (let index = 0; index < count; index += 1) {
    const kind = index % 3 === 0 ? 't3' : 't1';
    const voted = index % 4;
    const id = `tr${index.toString(36)}`;
    const createdUtc = now - 3600 - Math.floor(random() * 2 * 365 * DAY_SECONDS);
    const title = TITLES[index % TITLES.length];
    things.push({
      kind,
      id,
      author: OTHER_AUTHORS[index % OTHER_AUTHORS.length],
      subreddit: ['bicycling', 'gardening', 'linux', 'travel'][index % 4],
      profilePost: false,
      createdUtc,
      body: BODIES[index % BODIES.length],
      title: kind === 't3' ? title : '',
      isSelf: true,
      url: '',
      score: 10 + Math.floor(random() * 900),
      numComments: kind === 't3' ? 12 : 0,
      // A few voted things are archived: Reddit keeps the votes on those whatever is sent.
      archived: voted < 3 && index % 20 === 0,
      locked: false,
      edited: false,
      deleted: false,
      linkId: kind === 't1' ? `t3_tl${index.toString(36)}` : '',
      linkTitle: kind === 't1' ? title : '',
      gilded: 0,
      awardings: 0,
      distinguished: null,
      stickied: false,
    });
    const likes = voted < 2 ? true : voted === 2 ? false : null;
    marks.set(`${kind}_${id}`, {
      likes,
      saved: index % 5 === 0 || (likes === null && kind === 't1'),
      hidden: kind === 't3' && (index % 2 === 0 || likes === null),
    });
  }
  for (const thing of own.slice(0, OWN_UPVOTES)) marks.set(nameOf(thing), { likes: true, saved: false, hidden: false });
  const newestComment = own.find((thing) => thing.kind === 't1');
  if (newestComment) marks.set(nameOf(newestComment), { likes: marks.get(nameOf(newestComment))?.likes ?? null, saved: true, hidden: false });
  return { things: things.sort((a, b) => b.createdUtc - a.createdUtc), marks };
}

/** @type {Record<TraceListing, (mark: Mark) => boolean>} */
const IN_LISTING = {
  upvoted: (mark) => mark.likes === true,
  downvoted: (mark) => mark.likes === false,
  saved: (mark) => mark.saved,
  hidden: (mark) => mark.hidden,
};

/** The marks of a thing nobody acted on. @type {Mark} */
const UNMARKED = Object.freeze({ likes: null, saved: false, hidden: false });

/**
 * The account's marks and the calls on them.
 * @param {Map<string, Thing>} things every thing the sample knows
 * @param {Map<string, Mark>} marks
 */
export function createTraces(things, marks) {
  return {
    /** The marks Reddit adds to a thing for the signed-in account. @param {string} fullname */
    markOf: (fullname) => marks.get(fullname) ?? UNMARKED,

    /**
     * The things of one of the account's trace listings, newest first.
     * @param {TraceListing} listing
     */
    listed(listing) {
      return [...marks].filter(([name, mark]) => IN_LISTING[listing](mark) && things.get(name) && !things.get(name)?.deleted)
        .map(([name]) => /** @type {Thing} */ (things.get(name)));
    },

    /**
     * A vote of 0 takes the account's vote away, except on an archived thing, where Reddit
     * keeps it; Reddit answers {} either way.
     * @param {URLSearchParams} form
     */
    vote(form) {
      const name = form.get('id') ?? '';
      const dir = Number(form.get('dir'));
      const thing = things.get(name);
      if (!thing || ![-1, 0, 1].includes(dir) || form.get('dir') === null) return { status: 400, body: { message: 'Bad Request', error: 400 } };
      if (!thing.archived) marks.set(name, { ...(marks.get(name) ?? UNMARKED), likes: dir === 0 ? null : dir === 1 });
      return {};
    },

    /** @param {URLSearchParams} form */
    unsave(form) {
      const name = form.get('id') ?? '';
      if (marks.has(name)) marks.set(name, { ...(marks.get(name) ?? UNMARKED), saved: false });
      return {};
    },

    /** Takes one or more post fullnames, comma-separated. @param {URLSearchParams} form */
    unhide(form) {
      const names = (form.get('id') ?? '').split(',').filter(Boolean);
      if (names.length === 0 || names.some((name) => !name.startsWith('t3_'))) return { status: 400, body: { message: 'Bad Request', error: 400 } };
      for (const name of names) if (marks.has(name)) marks.set(name, { ...(marks.get(name) ?? UNMARKED), hidden: false });
      return {};
    },
  };
}

/** @typedef {ReturnType<typeof createTraces>} Traces */
