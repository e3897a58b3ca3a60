// What the service and the page both hold to: the forms of ids, how much one request carries
// and how long it may take, and the error codes with whether they pass. The page bundles this
// file as it is, so it holds only plain values and pure functions.

/** The start of a signed-in Reddit account's id: reddit-live:u/<name>. */
export const REDDIT_LIVE_PREFIX = 'reddit-live:';

/** @param {string} username */
export function liveAccountId(username) {
  return `${REDDIT_LIVE_PREFIX}u/${username}`;
}

/**
 * The form in which account ids are compared: "reddit-live:u/Alice", "reddit:alice" and
 * "u/alice" all name alice.
 * @param {string} accountId
 */
export function accountKey(accountId) {
  return accountId.toLowerCase().replace(/^[a-z]+-live:/, '').replace(/^[a-z]+:/, '').replace(/^u\//, '').trim();
}

/** What the account did to a post or comment that Veldane can undo, by Reddit's listing of it. */
export const TRACES = /** @type {const} */ (['upvoted', 'downvoted', 'saved', 'hidden']);
/** @typedef {typeof TRACES[number]} Trace */

/** The change that undoes each trace. */
export const TRACE_CHANGES = /** @type {const} */ ({ upvoted: 'unvote', downvoted: 'unvote', saved: 'unsave', hidden: 'unhide' });
/** @typedef {typeof TRACE_CHANGES[Trace]} TraceChange */

/** The Reddit scope each change asks for. */
export const CHANGE_SCOPES = /** @type {const} */ ({ unvote: 'vote', unsave: 'save', unhide: 'report' });

export const TRACE_ACCESS_NEEDED = 'Veldane needs more access to clear votes, saved and hidden items. Sign in to Reddit again.';

/**
 * Whether a sign-in with these scopes may undo every trace.
 * @param {readonly string[]} scopes
 */
export const grantsTraces = (scopes) => Object.values(CHANGE_SCOPES).every((scope) => scopes.includes(scope));

/**
 * A trace's own id: an own post that is also saved is two items.
 * @param {Trace} trace
 * @param {string} fullname
 */
export const traceItemId = (trace, fullname) => `${REDDIT_LIVE_PREFIX}${trace}:${fullname}`;

/**
 * @param {unknown} value
 * @returns {value is Trace}
 */
export const isTrace = (value) => TRACES.some((trace) => trace === value);

/**
 * A post or comment as the service lists it. Title and body are exactly as Reddit stores them;
 * the display forms have Reddit's HTML entities decoded.
 * @typedef {object} ContentItem
 * @property {string} id
 * @property {'reddit'} service
 * @property {'post' | 'comment'} type
 * @property {string} remoteId
 * @property {string} accountId
 * @property {string} [title]
 * @property {string} [displayTitle] the title as a person reads it
 * @property {string} body
 * @property {string} displayBody the body as a person reads it
 * @property {string} location
 * @property {string} createdAt
 * @property {number} [score]
 * @property {number} [replies]
 * @property {true} [awards] Reddit shows awards on it
 * @property {string} [distinguished] a moderator's or admin's mark
 * @property {true} [stickied]
 * @property {Trace} [trace] set on a vote, save or hide of the account's: the thing is then
 *   anyone's, and its id is traceItemId's
 * @property {string} [author] who wrote the thing a trace is on
 * @property {Record<string, unknown>} raw
 */

/** A post's or comment's fullname. */
export const THING_ID = /^t[13]_[a-z0-9]{1,16}$/;
/** A post's fullname: only posts can be hidden. */
export const POST_ID = /^t3_[a-z0-9]{1,16}$/;

// Reddit's client ids are 14 to 22 characters today; the range leaves room for longer ones.
export const CLIENT_ID = /^[A-Za-z0-9_-]{14,30}$/;

/**
 * The client id as it is saved: without the spaces a paste often brings.
 * @param {string} text
 */
export const cleanClientId = (text) => text.trim();

/** @param {string} text */
export const isClientId = (text) => CLIENT_ID.test(cleanClientId(text));

/**
 * Whether Veldane talks to a Reddit that is not reddit.com itself (the sample Reddit, say), by
 * the addresses VELDANE_REDDIT_AUTH_BASE and VELDANE_REDDIT_API_BASE give; one not given is
 * reddit.com's own. The shell tells the page the same addresses, so it knows before the
 * service answers.
 * @param {{ auth?: string, api?: string }} addresses
 */
export function isOtherReddit({ auth, api }) {
  return [auth, api].some((base) => !!base && !isRedditItself(base));
}

/** @param {string} base */
function isRedditItself(base) {
  if (!URL.canParse(base)) return false;
  const { protocol, hostname } = new URL(base);
  return protocol === 'https:' && (hostname === 'reddit.com' || hostname.endsWith('.reddit.com'));
}

/** The most ids one request may ask about: a 1,000-item listing's worth. */
export const MAX_IDS_PER_REQUEST = 1000;
// A run has at most 1,000 items (Reddit's listing cap); one part per item is the most any run needs.
export const MAX_RUN_PARTS = 1000;
/** The largest request body the service reads. */
export const BODY_LIMIT_BYTES = 32 * 1024 * 1024;
/** How long the page waits for the answer to a request that reaches Reddit. */
export const ANSWER_LIMIT_MS = 30_000;

/**
 * Every code a failed answer carries, and whether the failure passes: the same request may
 * succeed later. Callers decide by the code, never by the sentence.
 */
export const CODE_PASSES = /** @type {const} */ ({
  bad_request: false,
  unauthorized: false,
  forbidden: false,
  sign_in_again: false,
  not_found: false,
  refused: false,
  too_large: false,
  not_supported: false,
  run_id_reused: false,
  rate_limited: true,
  reddit_unavailable: true,
  // No answer from Reddit at all: no connection, no route, or no answer in time.
  reddit_unreachable: true,
  unconfirmed: true,
  still_there: true,
  disk_full: true,
  history_missing: true,
  busy: true,
  internal: true,
});

/** @typedef {keyof typeof CODE_PASSES} ErrorCode */

/**
 * @param {unknown} code
 * @returns {code is ErrorCode}
 */
export function isErrorCode(code) {
  return typeof code === 'string' && Object.hasOwn(CODE_PASSES, code);
}

/** @param {unknown} code */
export function isPassingCode(code) {
  return isErrorCode(code) && CODE_PASSES[code];
}

/** How the views name each action a run takes. */
export const ACTION_LABELS = /** @type {const} */ ({
  archive: 'Save copies',
  edit: 'Replace text',
  delete: 'Delete',
  editDelete: 'Replace + delete',
});

/** How the views name each service. */
export const SERVICE_LABELS = /** @type {const} */ ({ reddit: 'Reddit', discord: 'Discord' });

/**
 * @typedef {object} SearchableCopy a saved copy as far as its search reads it
 * @property {string} action
 * @property {{ service: string, title?: string, displayTitle?: string, body: string, displayBody?: string, location?: string }} item
 */

/**
 * @param {SearchableCopy} copy
 * @param {string | undefined} title
 * @param {string} body
 */
function searchText({ action, item }, title, body) {
  return [SERVICE_LABELS[/** @type {keyof typeof SERVICE_LABELS} */ (item.service)], ACTION_LABELS[/** @type {keyof typeof ACTION_LABELS} */ (action)], title, body, item.location]
    .filter((part) => !!part)
    .join(' ')
    .toLowerCase();
}

/**
 * What a saved-copies search looks in: the text as Reddit stores it, and the decoded text
 * where it reads differently.
 * @param {SearchableCopy} copy
 * @returns {string[]}
 */
export function savedCopySearchTexts(copy) {
  const { item } = copy;
  const raw = searchText(copy, item.title, item.body);
  const shown = searchText(copy, item.displayTitle ?? item.title, item.displayBody ?? item.body);
  return shown === raw ? [raw] : [raw, shown];
}

/**
 * Whether a saved copy matches a search; an empty one matches every copy.
 * @param {SearchableCopy} copy
 * @param {string} query
 */
export function savedCopyMatches(copy, query) {
  const wanted = query.trim().toLowerCase();
  return wanted === '' || savedCopySearchTexts(copy).some((text) => text.includes(wanted));
}

/** The actions a saved copy's run took, as the saved-copies filter names them. */
export const COPY_ACTIONS = /** @type {const} */ (['edit', 'delete', 'editDelete']);
/** @typedef {typeof COPY_ACTIONS[number]} CopyAction */
/** How saved copies may be ordered by the time they were saved. */
export const COPY_SORTS = /** @type {const} */ (['newest', 'oldest']);
/** @typedef {typeof COPY_SORTS[number]} CopySort */
/** The choices of how long saved copies are kept, in days; null keeps them for ever. */
export const KEEP_COPIES_DAYS = /** @type {const} */ ([null, 365, 90, 30]);
/** @typedef {typeof KEEP_COPIES_DAYS[number]} KeepCopiesDays */

/** Where Reddit shows an item to people; the shell opens addresses on it that have a permalink's form. */
export const REDDIT_WEB_ORIGIN = 'https://www.reddit.com';
/** A Reddit permalink's path: the characters Reddit writes in them and nothing else. */
export const REDDIT_PERMALINK_PATH = /^\/(?:r|u|user)\/[A-Za-z0-9_\-/]+$/;

/**
 * The whole address of an item on reddit.com, or null when its saved permalink has not the
 * form of one.
 * @param {{ raw?: Record<string, unknown> }} item
 */
export function redditPermalink(item) {
  const path = item.raw?.permalink;
  return typeof path === 'string' && REDDIT_PERMALINK_PATH.test(path) ? `${REDDIT_WEB_ORIGIN}${path}` : null;
}
