// Puts the service together: settings, history, Reddit session and routes behind one server.
import { createServer } from 'node:http';
import { createAccountView } from './accounts.mjs';
import { createBrowserOpener } from './browser.mjs';
import { createChangeConfirmations } from './change-confirmations.mjs';
import { createChangeRecord } from './change-record.mjs';
import { createChangedItems } from './changed-items.mjs';
import { openHistory } from './history.mjs';
import { createSavedCopies } from './saved-copies.mjs';
import { createRequestHandler, mergeRoutes } from './http-kit.mjs';
import { createPacer } from './pacer.mjs';
import { createRedditApi } from './reddit-api.mjs';
import { createRedditSession } from './reddit-session.mjs';
import { createSweeps } from './sweep.mjs';
import { createRedditApp } from './reddit-app.mjs';
import { createScheduledOutcome } from './scheduled-outcome.mjs';
import { CALLBACK_PATH, COMPLETE_PATH, START_PAGE_PATH, createSignIn } from './sign-in.mjs';
import { NO_DEFAULT_COLLECTION_NOTE, createKeyringStore, createMemoryStore, keyringAccount } from './token-store.mjs';
import { changedItemsRoutes } from './routes/changed-items.mjs';
import { discordRoutes } from './routes/discord.mjs';
import { historyRoutes } from './routes/history.mjs';
import { keepRulesRoutes } from './routes/keep-rules.mjs';
import { redditAppRoutes } from './routes/reddit-app.mjs';
import { redditRoutes } from './routes/reddit.mjs';
import { savedCopiesRoutes } from './routes/saved-copies.mjs';
import { restoreRoutes } from './routes/restore.mjs';
import { EXPORT_PAGE_PATH, copyExportRoutes } from './routes/copy-export.mjs';
import { scheduledCleanupRoutes } from './routes/scheduled-cleanup.mjs';
import { signInRoutes } from './routes/sign-in.mjs';
import { traceRoutes } from './routes/traces.mjs';
import { wholeHistoryRoutes } from './routes/whole-history.mjs';

const CHOSEN_MEMORY_NOTE = 'Veldane is set to keep this Reddit sign-in only until it closes.';
export const NO_TOKEN_NOTE = 'VELDANE_API_TOKEN is not set, so Veldane API answers callers without a token (for development and tests only).';

/**
 * @param {{ settings: import('./settings.mjs').Settings, log?: (line: string) => void, now?: () => number }} options
 *   now: the clock every part of the service reads, in ms since the epoch
 */
export async function startService({ settings, log = (line) => console.log(line), now = Date.now }) {
  const history = openHistory(settings.dataDir, { log, now });
  const copies = createSavedCopies(history, { log, now });
  // After the copies past their time went, so their room goes too.
  history.compact();
  const app = createRedditApp(settings);
  /** @param {string} clientId */
  const openStore = (clientId) => {
    if (settings.tokenStore === 'memory') return createMemoryStore(CHOSEN_MEMORY_NOTE);
    // Such a keyring refuses new entries, yet may still hold old ones: using none of it keeps
    // a sign-in from being half there.
    if (settings.keyringWithoutDefault) return createMemoryStore(NO_DEFAULT_COLLECTION_NOTE);
    return createKeyringStore(keyringAccount({ clientId, authBase: settings.authBase }));
  };
  const guard = {
    port: settings.port,
    corsOrigin: settings.corsOrigin,
    pages: new Set([CALLBACK_PATH, COMPLETE_PATH, `${START_PAGE_PATH}*`, `${EXPORT_PAGE_PATH}*`]),
    open: new Set(['/api/health']),
    apiToken: settings.apiToken,
  };
  const serviceOrigin = () => `http://127.0.0.1:${guard.port}`;
  const session = createRedditSession({ settings, clientId: app.clientId, store: openStore(app.clientId()), now });
  const api = createRedditApi({ settings, session, pacer: createPacer({ now }), now });
  const record = createChangeRecord(history.connection, { now, checkWritable: history.checkWritable, openRuns: history.openRuns });
  const confirmations = createChangeConfirmations({ api, session, record, now });
  const signIn = createSignIn({ settings, app, session, api, serviceOrigin, now });
  const accounts = createAccountView(session, history);
  const browser = createBrowserOpener(settings.browserCommand);

  const routes = mergeRoutes(
    { 'GET /api/health': () => ({ ok: true, service: 'veldane-api' }) },
    signInRoutes({ settings, signIn, accounts, browser }),
    redditAppRoutes({ settings, app, session, signIn, confirmations, openStore, serviceOrigin, now }),
    redditRoutes({ session, api, accounts, confirmations, record, now }),
    traceRoutes({ session, api, confirmations, record, now }),
    wholeHistoryRoutes({ session, api, sweeps: createSweeps({ session, api, now }), now }),
    historyRoutes(history),
    savedCopiesRoutes(copies),
    copyExportRoutes({ copies, now }),
    restoreRoutes({ session, api, record, confirmations, copies, history, now }),
    keepRulesRoutes(history),
    changedItemsRoutes(createChangedItems(history.connection)),
    discordRoutes(),
    scheduledCleanupRoutes(createScheduledOutcome(settings.dataDir)),
  );
  const server = createServer(createRequestHandler(routes, guard, log));
  try {
    await new Promise((resolve, reject) => {
      server.once('error', reject);
      server.listen(settings.port, '127.0.0.1', () => resolve(undefined));
    });
  } catch (error) {
    copies.close();
    history.close();
    throw error;
  }
  guard.port = /** @type {import('node:net').AddressInfo} */ (server.address()).port;
  if (!settings.apiToken) log(NO_TOKEN_NOTE);

  return {
    port: guard.port,
    app,
    close: () => new Promise((resolve) => {
      confirmations.forget();
      server.closeAllConnections();
      server.close(() => {
        copies.close();
        history.close();
        resolve(undefined);
      });
    }),
  };
}
