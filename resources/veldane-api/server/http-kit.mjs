// The HTTP plumbing every endpoint shares: errors as JSON, JSON bodies with a size limit,
// the checks that keep web pages, other local users and other programs away, and one log
// line per request.
import { createHash, timingSafeEqual } from 'node:crypto';
import { BODY_LIMIT_BYTES } from '../contract.mjs';

// Bodies read or being handled at once, in bytes: many large bodies together would take more
// memory than the service should.
export const BODIES_IN_FLIGHT_BYTES = 64 * 1024 * 1024;
export const BUSY = 'Veldane is busy with other large requests; this one will be tried again.';
// Bodies smaller than this are not counted against the bodies in flight: large uploads that
// stall must never keep the app's small requests out.
export const SMALL_BODY_BYTES = 64 * 1024;
// Nothing the app sends nests deeper; a deeper body would only make work for the parser.
export const MAX_BODY_DEPTH = 32;
export const TOKEN_HEADER = 'x-veldane-token';

/** @typedef {import('../contract.mjs').ErrorCode} ErrorCode */

/** @type {Record<number, ErrorCode>} */
const CODE_FOR_STATUS = {
  400: 'bad_request', 401: 'sign_in_again', 403: 'refused', 404: 'not_found', 405: 'not_found', 409: 'refused',
  413: 'too_large', 415: 'bad_request', 422: 'refused', 429: 'rate_limited', 501: 'not_supported',
  502: 'reddit_unavailable', 503: 'rate_limited', 504: 'reddit_unavailable', 507: 'disk_full',
};

/**
 * A failure that reaches the caller as `{ "error": message, "code": code, ...details }` with
 * this status.
 */
export class HttpError extends Error {
  /** @param {number} status @param {string} message @param {ErrorCode} [code] */
  constructor(status, message, code) {
    super(message);
    this.status = status;
    /** @type {ErrorCode} */
    this.code = code ?? CODE_FOR_STATUS[status] ?? 'internal';
    /** @type {{ retryAfterSeconds?: number }} what else the caller may act on */
    this.details = {};
  }
}

/**
 * @typedef {import('node:http').IncomingMessage} Request
 * @typedef {import('node:http').ServerResponse} Response
 * @typedef {{ req: Request, res: Response, url: URL, body: any }} Context
 * @typedef {(context: Context) => unknown | Promise<unknown>} Handler
 *   returns the JSON answer, or undefined when it wrote the response itself
 */

/**
 * @param {Response} res
 * @param {number} status
 * @param {unknown} body
 */
export function sendJson(res, status, body) {
  const text = JSON.stringify(body);
  res.writeHead(status, {
    'content-type': 'application/json; charset=utf-8',
    'content-length': Buffer.byteLength(text),
    'cache-control': 'no-store',
  });
  res.end(text);
}

/**
 * Answers `{ ...head, "<member>": [...] }` from pages of JSON texts, waiting for the caller to
 * take each page, so a long list is never held whole.
 * @param {Response} res
 * @param {string} member
 * @param {Iterable<string[]>} pages
 * @param {Record<string, unknown>} [head] members written before the list
 */
export async function streamJsonList(res, member, pages, head = {}) {
  res.writeHead(200, { 'content-type': 'application/json; charset=utf-8', 'cache-control': 'no-store' });
  const before = JSON.stringify(head).slice(1, -1);
  res.write(`{${before}${before ? ',' : ''}${JSON.stringify(member)}:[`);
  let separator = '';
  for (const page of pages) {
    if (page.length === 0) continue;
    const room = res.write(separator + page.join(','));
    separator = ',';
    if (!room) await drainedOrClosed(res);
    if (res.destroyed) return;
  }
  res.end(']}');
}

/** Resolves once the caller took what was written, or went away. @param {Response} res */
export function drainedOrClosed(res) {
  return new Promise((resolve) => {
    const done = () => {
      res.off('drain', done);
      res.off('close', done);
      resolve(undefined);
    };
    res.on('drain', done);
    res.on('close', done);
  });
}

/**
 * How deeply a JSON text nests, counted without parsing it.
 * @param {string} text
 */
export function jsonDepth(text) {
  let depth = 0;
  let deepest = 0;
  let inString = false;
  for (let i = 0; i < text.length; i += 1) {
    const c = text.charCodeAt(i);
    if (inString) {
      if (c === 0x5c) i += 1;
      else if (c === 0x22) inString = false;
    } else if (c === 0x22) {
      inString = true;
    } else if (c === 0x7b || c === 0x5b) {
      depth += 1;
      if (depth > deepest) deepest = depth;
    } else if (c === 0x7d || c === 0x5d) {
      depth -= 1;
    }
  }
  return deepest;
}

const TOO_LARGE = 'The request is too large.';

/**
 * The bytes of all bodies in flight, held from the first byte read until the answer.
 * @param {number} limit
 */
function createBodyBudget(limit) {
  let held = 0;
  return {
    /** @param {number} bytes @returns {boolean} false when there is no room for them */
    take(bytes) {
      if (held + bytes > limit) return false;
      held += bytes;
      return true;
    },
    /** @param {number} bytes */
    give(bytes) { held -= bytes; },
  };
}

/**
 * @param {Request} req
 * @param {(bytes: number) => boolean} take reserves more of the bodies' budget; false when it is spent
 * @returns {Promise<unknown>}
 */
async function readJsonBody(req, take) {
  const declared = Number(req.headers['content-length'] ?? 0);
  if (declared > BODY_LIMIT_BYTES) throw new HttpError(413, TOO_LARGE);
  // A declared length is reserved before any of it is read; a body of unknown length as it
  // comes. A refused body is read to its end and dropped, so its caller surely gets the answer.
  /** @param {number} bytes */
  const counted = (bytes) => (bytes < SMALL_BODY_BYTES ? 0 : bytes);
  let busy = !take(counted(declared));
  let reserved = counted(declared);
  const chunks = [];
  let size = 0;
  for await (const chunk of req) {
    size += chunk.length;
    if (size > BODY_LIMIT_BYTES) throw new HttpError(413, TOO_LARGE);
    busy ||= counted(size) > reserved && !take(counted(size) - reserved);
    if (busy) continue;
    reserved = Math.max(reserved, counted(size));
    chunks.push(chunk);
  }
  if (busy) throw new HttpError(503, BUSY, 'busy');
  const text = Buffer.concat(chunks).toString('utf8');
  if (text.trim() === '') return {};
  if (jsonDepth(text) > MAX_BODY_DEPTH) throw new HttpError(400, `The request body nests deeper than ${MAX_BODY_DEPTH} levels.`);
  try {
    return JSON.parse(text);
  } catch {
    throw new HttpError(400, 'The request body is not valid JSON.');
  }
}

/**
 * @typedef {object} Guard
 * @property {number} port the port the service listens on
 * @property {string} corsOrigin the only origin whose pages may call the service
 * @property {Set<string>} pages paths a browser is sent to from Reddit's pages (GET only), a
 *   path ending in "/*" standing for every path below it; they answer any origin and need no
 *   caller token, since they act only on a sign-in's own single-use state
 * @property {Set<string>} open other GET paths that need no caller token (the shell's probe)
 * @property {string} apiToken the secret every other request under /api/ must carry; empty
 *   when none is required
 */

/**
 * The declared path a request's path falls under: itself, or the "/*" path above it whose
 * last part is an id (which is not logged).
 * @param {Set<string>} declared
 * @param {string} pathname
 */
function routePath(declared, pathname) {
  if (declared.has(pathname)) return pathname;
  const wildcard = `${pathname.slice(0, pathname.lastIndexOf('/') + 1)}*`;
  return declared.has(wildcard) ? wildcard : pathname;
}

/**
 * Refuses what did not come from the app: another host name (DNS rebinding), another
 * origin, and state-changing requests without a JSON body (a plain form post).
 * @param {Request} req
 * @param {URL} url
 * @param {Guard} guard
 */
function checkCaller(req, url, guard) {
  const allowedHosts = [`127.0.0.1:${guard.port}`, `localhost:${guard.port}`];
  if (!allowedHosts.includes(String(req.headers.host ?? '').toLowerCase())) {
    throw new HttpError(403, 'Veldane API only answers requests addressed to 127.0.0.1.', 'forbidden');
  }
  const origin = req.headers.origin;
  const page = req.method === 'GET' && guard.pages.has(routePath(guard.pages, url.pathname));
  if (origin !== undefined && origin !== guard.corsOrigin && !page) {
    throw new HttpError(403, 'Veldane API only answers the Veldane app.', 'forbidden');
  }
  if (hasBody(req)) {
    const type = String(req.headers['content-type'] ?? '').split(';')[0].trim().toLowerCase();
    if (type !== 'application/json') throw new HttpError(415, 'Veldane API only accepts JSON requests.');
  }
}

/** Requests that change state carry a JSON body. @param {Request} req */
const hasBody = (req) => req.method === 'POST' || req.method === 'PUT';

/** @param {string} text */
const digest = (text) => createHash('sha256').update(text).digest();

/**
 * Refuses a request under /api/ that does not carry the caller token: other local users and
 * programs can reach the port, but only the shell and the page it handed the token to know it.
 * @param {Request} req
 * @param {URL} url
 * @param {Guard} guard
 */
function checkToken(req, url, guard) {
  if (!guard.apiToken || !url.pathname.startsWith('/api/')) return;
  if (req.method === 'GET' && (guard.open.has(url.pathname) || guard.pages.has(routePath(guard.pages, url.pathname)))) return;
  const given = req.headers[TOKEN_HEADER];
  // Digests of equal length let the comparison take the same time whatever was sent.
  if (typeof given !== 'string' || !timingSafeEqual(digest(given), digest(guard.apiToken))) {
    throw new HttpError(401, 'Veldane API only answers the Veldane app that started it.', 'unauthorized');
  }
}

/**
 * @param {Response} res
 * @param {Request} req
 * @param {Guard} guard
 */
function addCorsHeaders(res, req, guard) {
  res.setHeader('vary', 'Origin');
  if (req.headers.origin === guard.corsOrigin) res.setHeader('access-control-allow-origin', guard.corsOrigin);
}

/**
 * @param {Request} req
 * @param {Response} res
 * @param {Guard} guard
 */
function answerPreflight(req, res, guard) {
  if (req.headers.origin !== guard.corsOrigin) throw new HttpError(403, 'Veldane API only answers the Veldane app.', 'forbidden');
  res.writeHead(204, {
    'access-control-allow-origin': guard.corsOrigin,
    'access-control-allow-methods': 'GET, POST, PUT, DELETE, OPTIONS',
    'access-control-allow-headers': 'Content-Type, X-Veldane-Token',
    'access-control-max-age': '600',
    vary: 'Origin',
  });
  res.end();
}

/**
 * One route table from the tables of each concern; a key defined twice stops the service at
 * start, since one of the two handlers would never be reached.
 * @param {Record<string, Handler>[]} tables
 * @returns {Record<string, Handler>}
 */
export function mergeRoutes(...tables) {
  /** @type {Record<string, Handler>} */
  const routes = {};
  for (const table of tables) {
    for (const [key, handler] of Object.entries(table)) {
      if (Object.hasOwn(routes, key)) throw new Error(`The route "${key}" is defined twice.`);
      routes[key] = handler;
    }
  }
  return routes;
}

/**
 * Routes "METHOD /path" keys to handlers behind the caller checks.
 * @param {Record<string, Handler>} routes
 * @param {Guard} guard
 * @param {(line: string) => void} log
 * @returns {(req: Request, res: Response) => void}
 */
export function createRequestHandler(routes, guard, log) {
  const paths = new Set(Object.keys(routes).map((key) => key.slice(key.indexOf(' ') + 1)));
  const bodies = createBodyBudget(BODIES_IN_FLIGHT_BYTES);

  /**
   * The handler's answer to a POST or PUT, its body's bytes counted against the budget until then.
   * @param {Handler} handler @param {Request} req @param {Response} res @param {URL} url
   */
  async function withBody(handler, req, res, url) {
    let held = 0;
    try {
      const body = await readJsonBody(req, (bytes) => {
        if (!bodies.take(bytes)) return false;
        held += bytes;
        return true;
      });
      if (body === null || typeof body !== 'object' || Array.isArray(body)) {
        throw new HttpError(400, 'The request body must be a JSON object.');
      }
      return await handler({ req, res, url, body });
    } finally {
      bodies.give(held);
    }
  }

  /** @param {Request} req @param {Response} res @param {URL} url */
  async function dispatch(req, res, url) {
    checkCaller(req, url, guard);
    addCorsHeaders(res, req, guard);
    if (req.method === 'OPTIONS') {
      answerPreflight(req, res, guard);
      return;
    }
    checkToken(req, url, guard);
    const path = routePath(paths, url.pathname);
    const handler = routes[`${req.method} ${path}`];
    if (!handler) {
      throw paths.has(path)
        ? new HttpError(405, 'This request method is not supported here.')
        : new HttpError(404, 'There is no such Veldane API endpoint.');
    }
    const answer = hasBody(req) ? await withBody(handler, req, res, url) : await handler({ req, res, url, body: undefined });
    if (answer !== undefined) sendJson(res, 200, answer);
  }

  return (req, res) => {
    const started = process.hrtime.bigint();
    const url = URL.canParse(req.url ?? '', 'http://127.0.0.1') ? new URL(req.url ?? '', 'http://127.0.0.1') : null;
    res.on('finish', () => {
      const ms = Number(process.hrtime.bigint() - started) / 1e6;
      log(`${req.method} ${url ? routePath(paths, url.pathname) : '(unreadable address)'} ${res.statusCode} ${ms.toFixed(1)}ms`);
    });
    const handled = url ? dispatch(req, res, url) : Promise.reject(new HttpError(400, 'The request address is not valid.'));
    handled.catch((/** @type {unknown} */ error) => {
      const failure = error instanceof HttpError ? error : new HttpError(500, 'Veldane API ran into an unexpected problem.', 'internal');
      if (!(error instanceof HttpError)) console.error(error instanceof Error ? error.stack : error);
      if (res.headersSent) {
        res.end();
        return;
      }
      // A refused body may still be arriving; close the connection rather than read it all.
      if (failure.status === 413) res.setHeader('connection', 'close');
      if (failure.code === 'busy') res.setHeader('retry-after', '1');
      sendJson(res, failure.status, { error: failure.message, code: failure.code, ...failure.details });
    });
  };
}

/**
 * A whole-number query parameter within bounds, or the fallback when it is absent.
 * @param {URL} url
 * @param {string} name
 * @param {{ min: number, max: number, fallback: number }} bounds
 */
export function queryInteger(url, name, { min, max, fallback }) {
  const text = url.searchParams.get(name);
  if (text === null || text === '') return fallback;
  const value = Number(text);
  if (!Number.isInteger(value) || value < min || value > max) {
    throw new HttpError(400, `The ${name} must be a whole number from ${min} to ${max}.`);
  }
  return value;
}
