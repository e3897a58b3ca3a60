// A small server that speaks Reddit's wire format for what Veldane uses: the OAuth pages and
// token endpoints, the account's listings, edit, delete and info, with Reddit's rate-limit
// headers. It serves the demo and the tests; it is not a model of all of Reddit.
import { createServer } from 'node:http';
import { randomBytes } from 'node:crypto';
import { createAllowance } from './allowance.mjs';
import { SAMPLE_USER, generateThings, makeRandom, toWire } from './data.mjs';

const LISTING_CAP = 1000;
const CODE_LIFETIME_MS = 10 * 60 * 1000;

/**
 * @typedef {object} SampleRedditOptions
 * @property {number} [port] 0 picks a free port
 * @property {number} [allowance] API requests admitted per window
 * @property {number} [windowSeconds]
 * @property {number} [latencyMs] added before every API answer
 * @property {number} [failureRate] share of API requests answered with a 503
 * @property {number} [seed]
 * @property {number} [itemCount]
 * @property {number} [accessTokenSeconds]
 * @property {string} [clientId] when set, the only client id accepted
 */

/** @param {string} text */
function escapeHtml(text) {
  return text.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

/** @param {number} size */
function token(size = 24) {
  return randomBytes(size).toString('base64url');
}

/**
 * @param {import('node:http').IncomingMessage} req
 * @returns {Promise<URLSearchParams>}
 */
async function readForm(req) {
  const chunks = [];
  let size = 0;
  for await (const chunk of req) {
    size += chunk.length;
    if (size > 1024 * 1024) throw new Error('form too large');
    chunks.push(chunk);
  }
  return new URLSearchParams(Buffer.concat(chunks).toString('utf8'));
}

/**
 * @param {import('node:http').ServerResponse} res
 * @param {number} status
 * @param {unknown} body
 * @param {Record<string, string>} [headers]
 */
function sendJson(res, status, body, headers = {}) {
  res.writeHead(status, { 'content-type': 'application/json; charset=UTF-8', ...headers });
  res.end(JSON.stringify(body));
}

/** @param {string} redirectUri */
function isLoopbackAddress(redirectUri) {
  try {
    const url = new URL(redirectUri);
    return url.protocol === 'http:' && (url.hostname === '127.0.0.1' || url.hostname === 'localhost');
  } catch {
    return false;
  }
}

/**
 * @param {SampleRedditOptions} [options]
 */
export async function startSampleReddit(options = {}) {
  const {
    port = 0, allowance = 600, windowSeconds = 600, latencyMs = 0, failureRate = 0,
    seed = 20240601, itemCount = 1500, accessTokenSeconds = 3600, clientId,
  } = options;
  const things = new Map(generateThings({ seed, count: itemCount }).map((t) => [`${t.kind}_${t.id}`, t]));
  const limiter = createAllowance({ allowance, windowSeconds });
  const failureRandom = makeRandom(seed ^ 0x5eed);
  /** @type {Map<string, { redirectUri: string, scope: string, expiresAt: number }>} */
  const codes = new Map();
  /** @type {Map<string, { scope: string, revoked: boolean }>} */
  const refreshTokens = new Map();
  /** @type {Map<string, { refreshToken: string, expiresAt: number }>} */
  const accessTokens = new Map();
  /** @type {string[]} */
  const issued = [];
  /** @type {Record<string, number>} */
  const requestCounts = {};
  let forcedFailures = 0;
  let forcedStatus = 503;
  let revocations = 0;
  /** @type {Record<string, number>} */
  const grants = {};

  function remember(/** @type {string} */ secret) {
    issued.push(secret);
    return secret;
  }

  /** @param {import('node:http').IncomingMessage} req */
  function clientOf(req) {
    const header = req.headers.authorization ?? '';
    if (!header.startsWith('Basic ')) return null;
    const [id] = Buffer.from(header.slice(6), 'base64').toString('utf8').split(':');
    if (!id || (clientId && id !== clientId)) return null;
    return id;
  }

  /** @param {string} refreshToken @param {string} scope */
  function issueAccessToken(refreshToken, scope) {
    const accessToken = remember(token());
    accessTokens.set(accessToken, { refreshToken, expiresAt: Date.now() + accessTokenSeconds * 1000 });
    return { access_token: accessToken, token_type: 'bearer', expires_in: accessTokenSeconds, scope };
  }

  /** @type {Record<string, (req: import('node:http').IncomingMessage, res: import('node:http').ServerResponse, url: URL) => Promise<void> | void>} */
  const authRoutes = {
    'GET /api/v1/authorize': (req, res, url) => authorizePage(res, url.searchParams),
    'GET /api/v1/authorize.compact': (req, res, url) => authorizePage(res, url.searchParams),
    'POST /api/v1/authorize': async (req, res) => decide(res, await readForm(req)),
    'POST /api/v1/access_token': async (req, res) => accessToken(req, res, await readForm(req)),
    'POST /api/v1/revoke_token': async (req, res) => revoke(req, res, await readForm(req)),
  };

  /** @param {import('node:http').ServerResponse} res @param {URLSearchParams} params */
  function authorizePage(res, params) {
    const problem = params.get('response_type') !== 'code' ? 'response_type must be code'
      : !isLoopbackAddress(params.get('redirect_uri') ?? '') ? 'redirect_uri must be a loopback address'
      : !params.get('client_id') || (clientId && params.get('client_id') !== clientId) ? 'unknown client_id'
      : !params.get('state') ? 'state is missing' : '';
    if (problem) {
      res.writeHead(400, { 'content-type': 'text/html; charset=UTF-8' });
      res.end(`<!doctype html><title>Bad request</title><p>${escapeHtml(problem)}</p>`);
      return;
    }
    const hidden = ['client_id', 'redirect_uri', 'state', 'scope', 'duration']
      .map((name) => `<input type="hidden" name="${name}" value="${escapeHtml(params.get(name) ?? '')}">`)
      .join('');
    res.writeHead(200, { 'content-type': 'text/html; charset=UTF-8' });
    res.end(`<!doctype html><html><head><meta charset="utf-8"><title>Sample Reddit: allow access</title></head>
<body style="font-family:sans-serif;max-width:28em;margin:3em auto">
<h1>Sample Reddit</h1>
<p>An app wants to connect to the account <strong>u/${SAMPLE_USER}</strong>.</p>
<p>It asks for: ${escapeHtml(params.get('scope') ?? '')}</p>
<form method="post" action="/api/v1/authorize">${hidden}
<button type="submit" name="authorize" value="Allow">Allow</button>
<button type="submit" name="authorize" value="Decline">Decline</button>
</form></body></html>`);
  }

  /** @param {import('node:http').ServerResponse} res @param {URLSearchParams} form */
  function decide(res, form) {
    const redirectUri = form.get('redirect_uri') ?? '';
    if (!isLoopbackAddress(redirectUri)) {
      sendJson(res, 400, { message: 'Bad Request', error: 400 });
      return;
    }
    const target = new URL(redirectUri);
    target.searchParams.set('state', form.get('state') ?? '');
    if (form.get('authorize') === 'Allow') {
      const code = remember(token(15));
      codes.set(code, { redirectUri, scope: form.get('scope') ?? '', expiresAt: Date.now() + CODE_LIFETIME_MS });
      target.searchParams.set('code', code);
    } else {
      target.searchParams.set('error', 'access_denied');
    }
    res.writeHead(302, { location: target.toString() });
    res.end();
  }

  /**
   * @param {import('node:http').IncomingMessage} req
   * @param {import('node:http').ServerResponse} res
   * @param {URLSearchParams} form
   */
  function accessToken(req, res, form) {
    if (!clientOf(req)) {
      sendJson(res, 401, { message: 'Unauthorized', error: 401 });
      return;
    }
    const grant = form.get('grant_type');
    grants[String(grant)] = (grants[String(grant)] ?? 0) + 1;
    if (grant === 'authorization_code') {
      const code = codes.get(form.get('code') ?? '');
      codes.delete(form.get('code') ?? '');
      if (!code || code.expiresAt < Date.now() || code.redirectUri !== form.get('redirect_uri')) {
        // Reddit reports a bad grant inside a 200 answer.
        sendJson(res, 200, { error: 'invalid_grant' });
        return;
      }
      const refreshToken = remember(token());
      refreshTokens.set(refreshToken, { scope: code.scope, revoked: false });
      sendJson(res, 200, { ...issueAccessToken(refreshToken, code.scope), refresh_token: refreshToken });
      return;
    }
    if (grant === 'refresh_token') {
      const refreshToken = form.get('refresh_token') ?? '';
      const known = refreshTokens.get(refreshToken);
      if (!known || known.revoked) {
        sendJson(res, 400, { error: 'invalid_grant' });
        return;
      }
      sendJson(res, 200, issueAccessToken(refreshToken, known.scope));
      return;
    }
    sendJson(res, 400, { error: 'unsupported_grant_type' });
  }

  /**
   * @param {import('node:http').IncomingMessage} req
   * @param {import('node:http').ServerResponse} res
   * @param {URLSearchParams} form
   */
  function revoke(req, res, form) {
    if (!clientOf(req)) {
      sendJson(res, 401, { message: 'Unauthorized', error: 401 });
      return;
    }
    const value = form.get('token') ?? '';
    const known = refreshTokens.get(value);
    if (known) {
      revocations += 1;
      known.revoked = true;
      for (const [access, entry] of accessTokens) if (entry.refreshToken === value) accessTokens.delete(access);
    }
    accessTokens.delete(value);
    res.writeHead(204);
    res.end();
  }

  /** @param {import('node:http').IncomingMessage} req */
  function signedIn(req) {
    const header = req.headers.authorization ?? '';
    const entry = header.startsWith('bearer ') || header.startsWith('Bearer ') ? accessTokens.get(header.slice(7)) : undefined;
    if (!entry || entry.expiresAt < Date.now() || refreshTokens.get(entry.refreshToken)?.revoked) return false;
    return true;
  }

  /** @param {string} user @param {string} where */
  function listingThings(user, where) {
    const wanted = where === 'submitted' ? 't3' : where === 'comments' ? 't1' : '';
    return [...things.values()]
      .filter((t) => t.author === user && !t.deleted && (!wanted || t.kind === wanted))
      .slice(0, LISTING_CAP);
  }

  /** @param {URL} url @param {string} user @param {string} where */
  function listing(url, user, where) {
    const limit = Math.min(Math.max(Number(url.searchParams.get('limit') ?? 25) || 25, 1), 100);
    const all = listingThings(user, where);
    const after = url.searchParams.get('after');
    const start = after ? all.findIndex((t) => `${t.kind}_${t.id}` === after) + 1 : 0;
    const page = start === 0 && after ? [] : all.slice(start, start + limit);
    const last = page.at(-1);
    const more = last && start + limit < all.length;
    return {
      kind: 'Listing',
      data: { after: more ? `${last.kind}_${last.id}` : null, before: null, dist: page.length, children: page.map(toWire) },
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
    if (!thing.isSelf) return refuse('NO_SELFS', "that's a link post; its text can't be edited");
    thing.body = form.get('text') ?? '';
    thing.edited = Math.floor(Date.now() / 1000);
    return { json: { errors: [], data: { things: [toWire(thing)] } } };
  }

  /** @param {URLSearchParams} form */
  function del(form) {
    const thing = things.get(form.get('id') ?? '');
    // Reddit answers an empty object whether or not anything was deleted.
    if (thing && thing.author === SAMPLE_USER) thing.deleted = true;
    return {};
  }

  /** @param {URL} url */
  function info(url) {
    const ids = (url.searchParams.get('id') ?? '').split(',').filter(Boolean);
    const children = ids.map((id) => things.get(id)).filter((t) => t !== undefined).map(toWire);
    return { kind: 'Listing', data: { after: null, before: null, dist: children.length, children } };
  }

  /**
   * @param {import('node:http').IncomingMessage} req
   * @param {URL} url
   * @returns {Promise<unknown | undefined>} the answer, or undefined for an unknown path
   */
  async function apiAnswer(req, url) {
    const route = `${req.method} ${url.pathname.replace(/\/$/, '')}`;
    if (route === 'GET /api/v1/me') return { name: SAMPLE_USER, id: 'sample1', created_utc: 1500000000, link_karma: 1200, comment_karma: 5400 };
    const listingMatch = /^GET \/user\/([A-Za-z0-9_-]+)\/(overview|submitted|comments)$/.exec(route);
    if (listingMatch) return listing(url, listingMatch[1], listingMatch[2]);
    if (route === 'POST /api/editusertext') return editUserText(await readForm(req));
    if (route === 'POST /api/del') return del(await readForm(req));
    if (route === 'GET /api/info') return info(url);
    return undefined;
  }

  /**
   * @param {import('node:http').IncomingMessage} req
   * @param {import('node:http').ServerResponse} res
   * @param {URL} url
   */
  async function api(req, res, url) {
    const key = `${req.method} ${url.pathname.replace(/\/user\/[^/]+\//, '/user/{name}/')}`;
    requestCounts[key] = (requestCounts[key] ?? 0) + 1;
    if (latencyMs > 0) await new Promise((resolve) => setTimeout(resolve, latencyMs));
    if (!signedIn(req)) {
      sendJson(res, 401, { message: 'Unauthorized', error: 401 });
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
    if (answer === undefined) sendJson(res, 404, { message: 'Not Found', error: 404 }, headers);
    else sendJson(res, 200, answer, headers);
  }

  const server = createServer((req, res) => {
    const url = new URL(req.url ?? '/', 'http://sample.invalid');
    const authRoute = authRoutes[`${req.method} ${url.pathname}`];
    Promise.resolve(authRoute ? authRoute(req, res, url) : api(req, res, url)).catch(() => {
      if (!res.headersSent) sendJson(res, 400, { message: 'Bad Request', error: 400 });
      else res.end();
    });
  });
  await new Promise((resolve) => server.listen(port, '127.0.0.1', () => resolve(undefined)));
  const address = /** @type {import('node:net').AddressInfo} */ (server.address());
  const url = `http://127.0.0.1:${address.port}`;

  return {
    url,
    port: address.port,
    username: SAMPLE_USER,
    things,
    close: () => new Promise((resolve) => { server.closeAllConnections(); server.close(() => resolve(undefined)); }),
    /** Every code and token handed out so far. */
    issuedSecrets: () => [...issued],
    /** Makes every access token handed out so far stale, as after their hour is up. */
    expireAccessTokens: () => { for (const entry of accessTokens.values()) entry.expiresAt = 0; },
    /** Answers the next `count` API requests with this status (503 or 429). */
    failNext: (/** @type {number} */ count, status = 503) => {
      forcedFailures = count;
      forcedStatus = status;
    },
    stats: () => ({ ...limiter.stats(), requestCounts: { ...requestCounts }, grants: { ...grants }, revocations }),
  };
}
