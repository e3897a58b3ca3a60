// A small server that speaks Reddit's wire format for what Veldane uses: the OAuth pages and
// token endpoints, the account's listings, edit, delete and info, with Reddit's rate-limit
// headers. It serves the demo and the tests; it is not a model of all of Reddit.
import { createServer } from 'node:http';
import { createAllowance } from './allowance.mjs';
import { SAMPLE_USER, generateThings, makeRandom, toWire } from './data.mjs';
import { readForm, sendJson } from './http-util.mjs';
import { orderListing } from './listings.mjs';
import { createOAuth } from './oauth.mjs';
import { createQuirks } from './quirks.mjs';
import { applyChanges, changedThings, readSavedState, seededForms, writeSavedState } from './saved-state.mjs';
import { TRACE_LISTINGS, createTraces, generateTraces } from './traces.mjs';

// Reddit looks up at most this many fullnames in one /api/info call.
const INFO_ID_CAP = 100;
// How many of the oldest comments the overview-only option keeps out of `comments`.
const OVERVIEW_ONLY_COMMENTS = 40;
// The scope Reddit asks of each call that needs more than a sign-in; calls not named here
// take any token.
/** @type {Record<string, string>} */
const ROUTE_SCOPES = {
  'GET /user/{name}/upvoted': 'history',
  'GET /user/{name}/downvoted': 'history',
  'GET /user/{name}/saved': 'history',
  'GET /user/{name}/hidden': 'history',
  'POST /api/vote': 'vote',
  'POST /api/unsave': 'save',
  'POST /api/unhide': 'report',
};
// How Reddit refuses a token that lacks the scope a call needs.
const INSUFFICIENT_SCOPE = { 'www-authenticate': 'Bearer realm="reddit", error="insufficient_scope"' };

/**
 * @typedef {object} SampleRedditOptions
 * @property {number} [port] 0 picks a free port
 * @property {number} [allowance] API requests admitted per window
 * @property {number} [windowSeconds]
 * @property {number} [refuseFrom] from this request of a window on, a 429 though the headers report room (0: never)
 * @property {number} [latencyMs] added before every API answer
 * @property {number} [failureRate] share of API requests answered with a 503
 * @property {number} [seed]
 * @property {number} [itemCount]
 * @property {number} [accessTokenSeconds]
 * @property {string} [clientId] when set, the only client id accepted
 * @property {string[]} [refusedClientIds] client ids whose authorize page shows but whose token
 *   requests are refused with invalid_client
 * @property {number} [traces] how many of other people's posts and comments the account voted
 *   on, saved or hid (0: none, the default)
 * @property {boolean} [oldestCommentsInOverviewOnly] lists the account's oldest comments in
 *   `overview` only, as Reddit is said to do with comments older than about eight years
 * @property {boolean} [hideMature] the account's settings hide mature content (`over_18` false)
 * @property {string[]} [grantOnly] the scopes a sign-in is granted, of those it asks for (all, by default)
 * @property {string} [statePath] a file to keep the sign-ins, deletes and edits in between starts,
 *   and the port and seed moment, which are taken from it when it holds them
 * @property {boolean} [fresh] with statePath, start from the seeded items and overwrite the file
 */

/**
 * An answer as Reddit sent it, played back instead of the sample's own; null lets the sample
 * answer that request itself.
 * @typedef {{ status: number, headers?: Record<string, string>, body: unknown } | null} RecordedAnswer
 */

/**
 * @param {unknown} answer
 * @returns {answer is { status: number, body: unknown }}
 */
const isRefusal = (answer) => answer instanceof Object && 'status' in answer && 'body' in answer;

/** @param {import('node:http').Server} server @param {number} port @returns {Promise<void>} */
function listen(server, port) {
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => {
      server.off('error', reject);
      resolve();
    });
  });
}

/** @param {string} method @param {string} pathname */
const routeKey = (method, pathname) => `${method} ${pathname.replace(/\/user\/[^/]+\//, '/user/{name}/')}`;

/**
 * @param {SampleRedditOptions} [options]
 */
export async function startSampleReddit(options = {}) {
  const {
    port = 0, allowance = 600, windowSeconds = 600, refuseFrom = 0, latencyMs = 0, failureRate = 0,
    seed = 20240601, itemCount = 1500, accessTokenSeconds = 3600, clientId, refusedClientIds,
    traces: traceCount = 0, oldestCommentsInOverviewOnly = false, hideMature = false, statePath, fresh = false, grantOnly,
  } = options;
  const saved = statePath && !fresh ? readSavedState(statePath) : null;
  const now = saved?.now ?? Math.floor(Date.now() / 1000);
  const generated = generateThings({ seed, now, count: itemCount });
  const own = generated.filter((t) => t.author === SAMPLE_USER);
  const traced = traceCount > 0 ? generateTraces({ seed, now, count: traceCount, own }) : { things: [], marks: new Map() };
  const things = new Map([...generated, ...traced.things].map((t) => [`${t.kind}_${t.id}`, t]));
  const seeded = seededForms(things);
  if (saved) applyChanges(things, saved.changed);
  // Votes, saves and hides undone before, on things this start still makes.
  for (const [name, mark] of Object.entries(saved?.marks ?? {})) if (traced.marks.has(name)) traced.marks.set(name, mark);
  const traces = createTraces(things, traced.marks);
  const overviewOnly = new Set(oldestCommentsInOverviewOnly
    ? own.filter((t) => t.kind === 't1').slice(-OVERVIEW_ONLY_COMMENTS).map((t) => `${t.kind}_${t.id}`)
    : []);
  const limiter = createAllowance({ allowance, windowSeconds, refuseFrom });
  const failureRandom = makeRandom(seed ^ 0x5eed);
  const oauth = createOAuth({ clientId, refusedClientIds, accessTokenSeconds, refreshTokens: saved?.refreshTokens, onSignIn: () => saveState(), grantOnly });
  /** @type {Record<string, number>} */
  const requestCounts = {};
  let forcedFailures = 0;
  let forcedStatus = 503;
  /** @type {Map<string, RecordedAnswer[]>} */
  const recorded = new Map();
  const quirks = createQuirks(things);

  /** @param {URL} url @param {string} user @param {string} where */
  function listingThings(url, user, where) {
    const trace = TRACE_LISTINGS.find((listing) => listing === where);
    // Reddit lists what an account did only to that account, newest first whatever the sort.
    if (trace) return orderListing(traces.listed(trace), { sort: 'new', t: null, now: 0 });
    const wanted = where === 'submitted' ? 't3' : where === 'comments' ? 't1' : '';
    const candidates = [...things.values()].filter((t) => t.author === user && !t.deleted && (!wanted || t.kind === wanted)
      && !(where === 'comments' && overviewOnly.has(`${t.kind}_${t.id}`)));
    return orderListing(candidates, {
      sort: url.searchParams.get('sort'),
      t: url.searchParams.get('t'),
      now: Math.floor(Date.now() / 1000),
    });
  }

  /**
   * A thing as Reddit shows it to the signed-in account, with that account's marks on it.
   * @param {import('./data.mjs').Thing} thing
   */
  function shown(thing) {
    const wire = toWire(thing);
    return { ...wire, data: { ...wire.data, ...traces.markOf(`${thing.kind}_${thing.id}`) } };
  }

  /** @param {URL} url @param {string} user @param {string} where */
  function listing(url, user, where) {
    if (TRACE_LISTINGS.some((listing) => listing === where) && user !== SAMPLE_USER) {
      return { status: 403, body: { message: 'Forbidden', error: 403 } };
    }
    const limit = Math.min(Math.max(Number(url.searchParams.get('limit') ?? 25) || 25, 1), 100);
    const all = listingThings(url, user, where);
    const after = url.searchParams.get('after');
    const start = after ? all.findIndex((t) => `${t.kind}_${t.id}` === after) + 1 : 0;
    const page = start === 0 && after ? [] : all.slice(start, start + limit);
    const last = page.at(-1);
    const more = last && start + limit < all.length;
    return {
      kind: 'Listing',
      data: { after: more ? `${last.kind}_${last.id}` : null, before: null, dist: page.length, children: page.map(shown) },
    };
  }

  /** @param {URLSearchParams} form */
  function editUserText(form) {
    const thing = things.get(form.get('thing_id') ?? '');
    /** @param {string} code @param {string} message */
    const refuse = (code, message) => ({ json: { errors: [[code, message, 'thing_id']] } });
    if (!thing) return refuse('NO_THING_ID', "can't find that thing");
    if (thing.deleted) return refuse(thing.kind === 't1' ? 'DELETED_COMMENT' : 'DELETED_LINK', 'that has been deleted');
    if (thing.author !== SAMPLE_USER) return refuse('NOT_AUTHOR', "you can't do that");
    if (thing.archived) return refuse('TOO_OLD', "that's a piece of history now; it's too late to reply to it");
    if (thing.locked) return refuse('THREAD_LOCKED', 'comments are locked');
    // Reddit refuses to edit a link post with a bare 403, not with an error code.
    if (!thing.isSelf) return null;
    if (!quirks.ignoresEdit(`${thing.kind}_${thing.id}`)) {
      thing.body = form.get('text') ?? '';
      thing.edited = Math.floor(Date.now() / 1000);
    }
    return { json: { errors: [], data: { things: [toWire(thing)] } } };
  }

  /** @param {URLSearchParams} form */
  function del(form) {
    const id = form.get('id') ?? '';
    const thing = things.get(id);
    // Reddit answers an empty object whether or not anything was deleted.
    if (thing && thing.author === SAMPLE_USER && !quirks.keepsOnDelete(id)) thing.deleted = true;
    return {};
  }

  /** @param {URL} url */
  function info(url) {
    const ids = (url.searchParams.get('id') ?? '').split(',').filter(Boolean);
    if (ids.length > INFO_ID_CAP) return { status: 400, body: { message: 'Bad Request', error: 400 } };
    const looked = ids.filter((id) => !quirks.leavesOut(id));
    const children = looked.map((id) => things.get(id)).filter((t) => t !== undefined).map(shown);
    return { kind: 'Listing', data: { after: null, before: null, dist: children.length, children } };
  }

  /**
   * @param {import('node:http').IncomingMessage} req
   * @param {URL} url
   * @returns {Promise<unknown | undefined>} the answer, undefined for an unknown path, null for a bare 403
   */
  async function apiAnswer(req, url) {
    const route = `${req.method} ${url.pathname.replace(/\/$/, '')}`;
    if (route === 'GET /api/v1/me') return { name: SAMPLE_USER, id: 'sample1', created_utc: 1500000000, link_karma: 1200, comment_karma: 5400, over_18: !hideMature };
    const listingMatch = /^GET \/user\/([A-Za-z0-9_-]+)\/(overview|submitted|comments|upvoted|downvoted|saved|hidden)$/.exec(route);
    if (listingMatch) return listing(url, listingMatch[1], listingMatch[2]);
    if (route === 'POST /api/editusertext') return saving(editUserText(await readForm(req)));
    if (route === 'POST /api/del') return saving(del(await readForm(req)));
    if (route === 'GET /api/info') return info(url);
    if (route === 'POST /api/vote') return saving(traces.vote(await readForm(req)));
    if (route === 'POST /api/unsave') return saving(traces.unsave(await readForm(req)));
    if (route === 'POST /api/unhide') return saving(traces.unhide(await readForm(req)));
    return undefined;
  }

  /**
   * @param {import('node:http').IncomingMessage} req
   * @param {import('node:http').ServerResponse} res
   * @param {URL} url
   */
  async function api(req, res, url) {
    const key = routeKey(String(req.method), url.pathname);
    requestCounts[key] = (requestCounts[key] ?? 0) + 1;
    if (latencyMs > 0) await new Promise((resolve) => setTimeout(resolve, latencyMs));
    const scopes = oauth.grantedScopes(req);
    if (!scopes) {
      sendJson(res, 401, { message: 'Unauthorized', error: 401 });
      return;
    }
    const needed = ROUTE_SCOPES[key];
    if (needed && !scopes.has(needed)) {
      sendJson(res, 403, { error: 403 }, INSUFFICIENT_SCOPE);
      return;
    }
    const { admitted, headers } = limiter.take();
    if (!admitted) {
      sendJson(res, 429, { message: 'Too Many Requests', error: 429 }, headers);
      return;
    }
    const forced = forcedFailures > 0;
    if (forced) forcedFailures -= 1;
    if (forced && forcedStatus === 429) {
      sendJson(res, 429, { message: 'Too Many Requests', error: 429 }, headers);
      return;
    }
    if (forced || failureRandom() < failureRate) {
      res.writeHead(forced ? forcedStatus : 503, { 'content-type': 'text/html; charset=UTF-8', ...headers });
      res.end('<html><body>all of our servers are busy right now</body></html>');
      return;
    }
    const answer = await apiAnswer(req, url);
    if (isRefusal(answer)) sendJson(res, answer.status, answer.body, headers);
    else if (answer === undefined) sendJson(res, 404, { message: 'Not Found', error: 404 }, headers);
    else if (answer === null) sendJson(res, 403, { message: 'Forbidden', error: 403 }, headers);
    else sendJson(res, 200, answer, headers);
  }

  /**
   * @param {import('node:http').IncomingMessage} req
   * @param {import('node:http').ServerResponse} res
   * @param {URL} url
   */
  function playRecorded(req, res, url) {
    const key = routeKey(String(req.method), url.pathname);
    const queue = recorded.get(key) ?? [];
    if (queue.length === 0) return false;
    const answer = queue.shift();
    if (!answer) return false;
    requestCounts[key] = (requestCounts[key] ?? 0) + 1;
    const text = typeof answer.body === 'string' ? answer.body : JSON.stringify(answer.body);
    res.writeHead(answer.status, { 'content-type': 'application/json; charset=UTF-8', ...answer.headers });
    res.end(text);
    return true;
  }

  const server = createServer((req, res) => {
    const url = new URL(req.url ?? '/', 'http://sample.invalid');
    if (playRecorded(req, res, url)) return;
    const authRoute = oauth.routes[`${req.method} ${url.pathname}`];
    const answered = authRoute ? authRoute(req, res, url) : quirks.answerControl(req, res, url).then((done) => (done ? undefined : api(req, res, url)));
    Promise.resolve(answered).catch(() => {
      if (!res.headersSent) sendJson(res, 400, { message: 'Bad Request', error: 400 });
      else res.end();
    });
  });
  // The port it had before, so Veldane finds its sign-in again; any free one when that is taken.
  await listen(server, port === 0 && saved ? saved.port : port).catch((failure) => {
    if (port !== 0 || failure?.code !== 'EADDRINUSE') throw failure;
    return listen(server, 0);
  });
  const address = /** @type {import('node:net').AddressInfo} */ (server.address());
  const url = `http://127.0.0.1:${address.port}`;

  function saveState() {
    if (!statePath) return;
    writeSavedState(statePath, {
      now, port: address.port, changed: changedThings(things, seeded), refreshTokens: oauth.refreshTokens(), marks: Object.fromEntries(traced.marks),
    });
  }

  /** @template T @param {T} answer */
  function saving(answer) {
    saveState();
    return answer;
  }
  saveState();

  return {
    url,
    port: address.port,
    username: SAMPLE_USER,
    things,
    /** The signed-in account's votes, saved and hidden marks on a thing. */
    markOf: traces.markOf,
    close: () => new Promise((resolve) => { server.closeAllConnections(); server.close(() => resolve(undefined)); }),
    issuedSecrets: oauth.issuedSecrets,
    expireAccessTokens: oauth.expireAccessTokens,
    /** Answers the next `count` API requests with this status (503 or 429). */
    failNext: (/** @type {number} */ count, status = 503) => {
      forcedFailures = count;
      forcedStatus = status;
    },
    /**
     * Answers the next requests to a route ("POST /api/v1/access_token", "GET /user/{name}/overview")
     * with these recorded answers, in order; a string body is sent as it is.
     * @param {string} route
     * @param {RecordedAnswer[]} answers
     */
    playBack: (route, ...answers) => { recorded.set(route, [...(recorded.get(route) ?? []), ...answers]); },
    /**
     * Makes a delete of these items answer {} and change nothing, as Reddit sometimes does.
     * @param {string[]} fullnames
     */
    keepOnDelete: quirks.keepOnDelete,
    /**
     * Makes an edit of these items answer success, listing the item, and keep its text.
     * @param {string[]} fullnames
     */
    ignoreEdits: quirks.ignoreEdits,
    /**
     * Leaves these items out of the next `times` /api/info answers that ask for them (all, by default).
     * @param {string[]} fullnames
     * @param {number} [times]
     */
    leaveOutOfInfo: quirks.leaveOutOfInfo,
    /**
     * Shows deleted items again, as when Reddit brings one back days later.
     * @param {string[]} fullnames
     */
    bringBack: quirks.bringBack,
    stats: () => ({ ...limiter.stats(), ...oauth.stats(), requestCounts: { ...requestCounts } }),
  };
}
