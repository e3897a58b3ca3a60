// Reddit's OAuth 2 for installed apps: the authorize page with Allow and Decline, codes,
// access and refresh tokens, and revocation.
import { randomBytes } from 'node:crypto';
import { SAMPLE_USER } from './data.mjs';
import { escapeHtml, readForm, sendJson } from './http-util.mjs';

const CODE_LIFETIME_MS = 10 * 60 * 1000;

/** @param {number} size */
function token(size = 24) {
  return randomBytes(size).toString('base64url');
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
 * @typedef {(req: import('node:http').IncomingMessage, res: import('node:http').ServerResponse, url: URL) => Promise<void> | void} Route
 */

/**
 * @typedef {[string, { scope: string, revoked: boolean }][]} RefreshTokens
 */

/**
 * @param {{ clientId?: string, refusedClientIds?: string[], accessTokenSeconds: number,
 *   refreshTokens?: RefreshTokens, onSignIn?: () => void, grantOnly?: string[] }} options
 *   refreshTokens: sign-ins kept from before; onSignIn: after a sign-in is granted or revoked;
 *   grantOnly: the scopes a sign-in gets of those it asks, as an app that asked for less got
 */
export function createOAuth({ clientId, refusedClientIds = [], accessTokenSeconds, refreshTokens: kept = [], onSignIn = () => {}, grantOnly }) {
  const refused = new Set(refusedClientIds);
  /** @type {Map<string, { redirectUri: string, scope: string, expiresAt: number }>} */
  const codes = new Map();
  /** @type {Map<string, { scope: string, revoked: boolean }>} */
  const refreshTokens = new Map(kept);
  /** @type {Map<string, { refreshToken: string, expiresAt: number }>} */
  const accessTokens = new Map();
  /** @type {string[]} */
  const issued = [];
  /** @type {Record<string, number>} */
  const grants = {};
  let revocations = 0;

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
      const asked = (form.get('scope') ?? '').split(/[\s,]+/).filter(Boolean);
      const scope = (grantOnly ? asked.filter((name) => grantOnly.includes(name)) : asked).join(' ');
      codes.set(code, { redirectUri, scope, expiresAt: Date.now() + CODE_LIFETIME_MS });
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
    const client = clientOf(req);
    if (!client) {
      sendJson(res, 401, { message: 'Unauthorized', error: 401 });
      return;
    }
    // An app Reddit has not approved, or not as an installed app, still gets its authorize page.
    if (refused.has(client)) {
      sendJson(res, 401, { error: 'invalid_client' });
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
      onSignIn();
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
      onSignIn();
    }
    accessTokens.delete(value);
    res.writeHead(204);
    res.end();
  }

  /**
   * The scopes the request's access token was granted, or null when it has no valid one.
   * @param {import('node:http').IncomingMessage} req
   * @returns {Set<string> | null}
   */
  function grantedScopes(req) {
    const header = req.headers.authorization ?? '';
    const entry = header.startsWith('bearer ') || header.startsWith('Bearer ') ? accessTokens.get(header.slice(7)) : undefined;
    const grant = entry ? refreshTokens.get(entry.refreshToken) : undefined;
    if (!entry || !grant || entry.expiresAt < Date.now() || grant.revoked) return null;
    return new Set(grant.scope.split(/[\s,]+/).filter(Boolean));
  }

  return {
    /** @type {Record<string, Route>} */
    routes: {
      'GET /api/v1/authorize': (req, res, url) => authorizePage(res, url.searchParams),
      'GET /api/v1/authorize.compact': (req, res, url) => authorizePage(res, url.searchParams),
      'POST /api/v1/authorize': async (req, res) => decide(res, await readForm(req)),
      'POST /api/v1/access_token': async (req, res) => accessToken(req, res, await readForm(req)),
      'POST /api/v1/revoke_token': async (req, res) => revoke(req, res, await readForm(req)),
    },
    grantedScopes,
    /** Every code and token handed out so far. */
    issuedSecrets: () => [...issued],
    /** Makes every access token handed out so far stale, as after their hour is up. */
    expireAccessTokens: () => { for (const entry of accessTokens.values()) entry.expiresAt = 0; },
    stats: () => ({ grants: { ...grants }, revocations }),
    /** The sign-ins, to be handed back on the next start. @returns {RefreshTokens} */
    refreshTokens: () => [...refreshTokens].map(([value, grant]) => [value, { ...grant }]),
  };
}
