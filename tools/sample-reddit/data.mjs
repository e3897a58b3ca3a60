// Seeded content for the sample Reddit: one signed-in user with a few years of posts and
// comments, plus a handful of things by other users so refusals can be exercised.

export const SAMPLE_USER = 'sample_user';
export const OTHER_USER = 'other_user';
export const REMOVAL_NOTE = 'removed with the veldane app';

const DAY_SECONDS = 86400;
// Reddit archives content after about six months, unless a subreddit turns that off.
const ARCHIVE_AFTER_DAYS = 183;

const SUBREDDITS = [
  'AskReddit', 'linux', 'programming', 'cooking', 'bicycling', 'photography',
  'AskHistorians', 'gardening', 'boardgames', 'personalfinance', 'travel', 'sysadmin',
];
// Subreddits whose moderators switched archiving off, so old items there stay editable.
const NEVER_ARCHIVED = new Set(['boardgames', 'gardening']);

const OPENERS = [
  'Honestly', 'In my experience', 'For what it is worth', 'Funny you ask,', 'Hot take:',
  'Long time lurker here.', 'Came here to say this.', 'Not sure about that, but',
];
const TOPICS = [
  'the bike chain needed a proper degreaser', 'a cast iron pan fixes most of it',
  'the kernel update broke my wifi again', 'shooting at golden hour changed everything',
  'index funds are boring on purpose', 'tomatoes want more sun than you think',
  'the rulebook explains it on page twelve', 'that train through the Alps is worth it',
  'cron runs with a different PATH', 'the primary sources tell a different story',
];
const TITLES = [
  'What is the one tool you would not give up?', 'My first century ride, some notes',
  'Finally moved my home server to a quieter case', 'Sourdough attempt number seven',
  'Is this aperture setting reasonable for portraits?', 'Budget check after one year',
  'Three weeks by rail, ask me anything', 'Which edition of the rules should we play?',
];

/**
 * Small deterministic generator (mulberry32).
 * @param {number} seed
 */
export function makeRandom(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/**
 * @template T
 * @param {() => number} random
 * @param {readonly T[]} list
 * @returns {T}
 */
function pick(random, list) {
  return list[Math.floor(random() * list.length)];
}

/**
 * @typedef {object} Thing
 * @property {'t1' | 't3'} kind
 * @property {string} id
 * @property {string} author
 * @property {string} subreddit
 * @property {boolean} profilePost
 * @property {number} createdUtc
 * @property {string} body
 * @property {string} title
 * @property {boolean} isSelf
 * @property {string} url
 * @property {number} score
 * @property {number} numComments
 * @property {boolean} archived
 * @property {boolean} locked
 * @property {number | false} edited
 * @property {boolean} deleted
 * @property {string} linkId
 * @property {string} linkTitle
 * @property {number} gilded
 * @property {number} awardings how many entries all_awardings lists
 * @property {string | null} distinguished
 * @property {boolean} stickied
 */

/**
 * @param {{ seed?: number, now?: number, count?: number, username?: string }} [options]
 *   `now` in Unix seconds; `count` is the number of the user's own items.
 * @returns {Thing[]} the user's things newest first, then the other users' things
 */
export function generateThings({ seed = 20240601, now = Math.floor(Date.now() / 1000), count = 1500, username = SAMPLE_USER } = {}) {
  const random = makeRandom(seed);
  const spanSeconds = 3 * 365 * DAY_SECONDS;
  /** @type {Thing[]} */
  const things = [];
  for (let index = 0; index < count; index += 1) {
    const isPost = random() < 0.3;
    const createdUtc = now - 600 - Math.floor(random() * spanSeconds);
    const subreddit = pick(random, SUBREDDITS);
    const ageDays = (now - createdUtc) / DAY_SECONDS;
    const isSelf = !isPost || random() < 0.75;
    const alreadyRemoved = random() < 0.04;
    const text = `${pick(random, OPENERS)} ${pick(random, TOPICS)}.`;
    things.push({
      kind: isPost ? 't3' : 't1',
      id: (100000 + index * 7919).toString(36),
      author: username,
      subreddit,
      profilePost: isPost && random() < 0.05,
      createdUtc,
      body: alreadyRemoved ? REMOVAL_NOTE : isSelf ? text : '',
      title: isPost ? pick(random, TITLES) : '',
      isSelf,
      url: isSelf ? '' : `https://example.org/article/${index}`,
      score: Math.floor(random() * 400) - 20,
      numComments: isPost ? Math.floor(random() * 120) : 0,
      archived: ageDays > ARCHIVE_AFTER_DAYS && !NEVER_ARCHIVED.has(subreddit),
      locked: random() < 0.01,
      edited: alreadyRemoved ? createdUtc + DAY_SECONDS : false,
      deleted: false,
      linkId: isPost ? '' : `t3_${(900000 + index).toString(36)}`,
      linkTitle: isPost ? '' : pick(random, TITLES),
      gilded: 0,
      awardings: 0,
      distinguished: null,
      stickied: false,
    });
  }
  things.sort((a, b) => b.createdUtc - a.createdUtc);
  markStanding(things);
  return [...things, ...otherUsersThings(now)];
}

/**
 * Awards, moderator marks and one stickied post, set by position newest first so that every
 * week has some; no random draw, so the items and their other fields stay as they were.
 * @param {Thing[]} things the user's things, newest first
 */
function markStanding(things) {
  things.forEach((thing, position) => {
    if (position % 9 === 2) thing.gilded = 1;
    if (position % 13 === 5) thing.awardings = 1;
    if (position % 17 === 3) thing.distinguished = 'moderator';
  });
  const newestPost = things.find((thing) => thing.kind === 't3');
  if (newestPost) newestPost.stickied = true;
}

/** @param {number} now */
function otherUsersThings(now) {
  return ['t1', 't3'].map((kind, index) => /** @type {Thing} */ ({
    kind,
    id: `other${index}`,
    author: OTHER_USER,
    subreddit: 'AskReddit',
    profilePost: false,
    createdUtc: now - DAY_SECONDS * (index + 2),
    body: 'Not yours to change.',
    title: kind === 't3' ? 'Someone else wrote this' : '',
    isSelf: true,
    url: '',
    score: 5,
    numComments: 0,
    archived: false,
    locked: false,
    edited: false,
    deleted: false,
    linkId: kind === 't1' ? 't3_other1' : '',
    linkTitle: kind === 't1' ? 'Someone else wrote this' : '',
    gilded: 0,
    awardings: 0,
    distinguished: null,
    stickied: false,
  }));
}

/**
 * The thing in Reddit's wire format ("kind" and "data"), as listings and /api/info give it.
 * @param {Thing} thing
 */
export function toWire(thing) {
  const name = `${thing.kind}_${thing.id}`;
  const author = thing.deleted ? '[deleted]' : thing.author;
  const text = thing.deleted ? '[deleted]' : thing.body;
  const prefixed = thing.profilePost ? `u/${thing.author}` : `r/${thing.subreddit}`;
  const common = {
    id: thing.id,
    name,
    author,
    subreddit: thing.profilePost ? `u_${thing.author}` : thing.subreddit,
    subreddit_name_prefixed: prefixed,
    created_utc: thing.createdUtc,
    score: thing.score,
    archived: thing.archived,
    locked: thing.locked,
    edited: thing.edited,
    gilded: thing.gilded,
    all_awardings: Array.from({ length: thing.awardings }, (_, index) => ({ id: `award_${index + 1}`, name: 'Helpful', count: 1 })),
    distinguished: thing.distinguished,
    stickied: thing.stickied,
  };
  if (thing.kind === 't3') {
    const permalink = `/${prefixed}/comments/${thing.id}/`;
    return {
      kind: 't3',
      data: {
        ...common,
        title: thing.title,
        selftext: text,
        is_self: thing.isSelf,
        url: thing.isSelf ? `https://www.reddit.com${permalink}` : thing.url,
        num_comments: thing.numComments,
        permalink,
      },
    };
  }
  return {
    kind: 't1',
    data: {
      ...common,
      body: text,
      link_id: thing.linkId,
      link_title: thing.linkTitle,
      permalink: `/${prefixed}/comments/${thing.linkId.slice(3)}/_/${thing.id}/`,
    },
  };
}
