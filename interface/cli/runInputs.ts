/** What a command's run works on: the signed-in account, its keep rules and its items. */
import type { WaitTimers } from '../src/core/cleanupRun';
import { joinFound } from '../src/core/foundItems';
import { holdsOnlyTraces, holdsTraces } from '../src/core/traces';
import type { CleanupJob, ContentItem, ContentTypeFilter, KeepRules } from '../src/core/types';
import type { ApiClient, RedditStatus } from '../src/service/api';
import { listRedditItems, listRedditTraces } from '../src/service/connectors';
import { errorText } from '../src/service/request';
import type { Reporter } from './report';

export const NOT_SIGNED_IN_TEXT = 'Veldane is not signed in to Reddit. Open Veldane and connect the account first.';
export const TRACE_ACCESS_FROM_WINDOW_TEXT =
  'Veldane needs more access to clear votes, saved and hidden items. Sign in to Reddit again from the window.';
export const NO_KEYRING_TEXT =
  "Veldane cannot reach your keyring, so it cannot use your Reddit sign-in. A scheduled run needs your desktop session's keyring.";
export const NO_DEFAULT_KEYRING_TEXT =
  'The system keyring has no default collection, so Veldane cannot keep a Reddit sign-in for the command line. Create a default keyring (in Passwords and Keys, for example), then open Veldane and connect the account again.';
export const serviceUnreachableText = (message: string) => `Veldane's local service did not answer: ${message}`;
const SWEEP_POLL_MS = 1_000;

/** What the item search needs of the command's ports. */
export interface SearchPorts {
  api: ApiClient;
  timers: WaitTimers;
  report: Reporter;
  flags: { stop: boolean };
}

type Step<T> = { ok: true; value: T } | { ok: false; error: string };

/**
 * The signed-in account's id, or the sentence that says why there is none; a sign-in that may
 * not undo votes, saves and hides is refused for a run that holds them, before anything is sent.
 */
export async function signedInAccount(api: ApiClient, choice: ContentTypeFilter): Promise<Step<string>> {
  try {
    const config = await api.fetchRedditConfig();
    if (!config.configured) return { ok: false, error: config.message ?? 'Veldane has no Reddit app yet.' };
    const status = await api.fetchRedditStatus();
    if (status.connected && status.account && holdsTraces(choice) && status.canClearTraces !== true) return { ok: false, error: TRACE_ACCESS_FROM_WINDOW_TEXT };
    if (status.connected && status.account) return { ok: true, value: status.account.id };
    return { ok: false, error: notSignedInText(status) };
  } catch (failure) {
    return { ok: false, error: serviceUnreachableText(errorText(failure)) };
  }
}

/** Nobody signed in, and why: the keyring the sign-in lives in may be what is missing. */
function notSignedInText(status: RedditStatus): string {
  if (status.keyringWithoutDefault) return NO_DEFAULT_KEYRING_TEXT;
  return status.keyringUnavailable ? NO_KEYRING_TEXT : NOT_SIGNED_IN_TEXT;
}

/** Without them a run could touch what the person asked to keep, so a failure refuses the run. */
export async function savedKeepRules(api: ApiClient, accountId: string): Promise<Step<KeepRules>> {
  try {
    return { ok: true, value: await api.fetchKeepRules(accountId) };
  } catch (failure) {
    return { ok: false, error: errorText(failure) };
  }
}

export async function listItems(ports: SearchPorts, job: CleanupJob, wholeHistory: boolean): Promise<Step<ContentItem[]>> {
  try {
    const choice = job.filters.contentType;
    const traces = holdsTraces(choice) ? await listRedditTraces(ports.api, choice) : [];
    // Votes, saves and hides alone need nothing of the account's own listings.
    if (holdsOnlyTraces(choice)) return { ok: true, value: traces };
    const { items } = await listRedditItems(ports.api, job.filters);
    if (!wholeHistory) return { ok: true, value: [...items, ...traces] };
    const searched = await searchDeeper(ports, items);
    return searched.ok ? { ok: true, value: [...searched.value, ...traces] } : searched;
  } catch (failure) {
    return { ok: false, error: errorText(failure) };
  }
}

/** The service's search past the listing limit, waited for to its end. */
async function searchDeeper(ports: SearchPorts, listed: ContentItem[]): Promise<Step<ContentItem[]>> {
  ports.report.note('Searching deeper into the account history.');
  let state = await ports.api.startSweep();
  while (state.state === 'running') {
    if (ports.flags.stop) state = await ports.api.cancelSweep();
    else if (await ports.timers.sleep(SWEEP_POLL_MS)) state = await ports.api.fetchSweep();
  }
  if (state.state === 'failed') return { ok: false, error: state.message ?? 'the deeper search failed.' };
  if (state.message) ports.report.note(state.message);
  return { ok: true, value: joinFound(listed, state.items ?? []).items };
}

