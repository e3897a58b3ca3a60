/**
 * Every form of an account id, side by side. They differ on purpose: matching compares ids
 * loosely and in any letter case, the account lists merge by person and service, and a paused
 * run rebuilds a name to show before the service has listed the account again.
 */
import { REDDIT_LIVE_PREFIX, accountKey } from './contract';
import type { ServiceAccount } from './types';

const DISCORD_LIVE_PREFIX = 'discord-live:';
export const LIVE_PREFIXES = [REDDIT_LIVE_PREFIX, DISCORD_LIVE_PREFIX] as const;

/** For matching items to a job: reddit-live:u/Alice, reddit:alice and u/alice are one account. */
export function sameAccount(a: string | null | undefined, b: string | null | undefined): boolean {
  if (!a || !b) return false;
  return a === b || accountKey(a) === accountKey(b);
}

/**
 * The person an account id names, keeping its letter case: reddit-live:u/Alice gives Alice.
 * A paused run's substitute account takes its name from this too.
 */
export function accountHandle(id: string): string {
  return LIVE_PREFIXES.reduce((rest, prefix) => (rest.startsWith(prefix) ? rest.slice(prefix.length) : rest), id)
    .replace(/^[^:]*:/, '')
    .replace(/^u\//, '')
    .trim();
}

/** One key per person and service, whatever the id form or letter case. */
export function identityKey(service: string, name: string): string {
  return `${service}:${name.replace(/^u\//, '').trim().toLowerCase()}`;
}

export function accountIdentityKey(account: ServiceAccount): string {
  return identityKey(account.service, account.username || account.displayName);
}

export const isLiveAccountId = (id: string): boolean => LIVE_PREFIXES.some((prefix) => id.startsWith(prefix));
export const isLiveRedditId = (id: string): boolean => id.startsWith(REDDIT_LIVE_PREFIX);
export const isLiveDiscordId = (id: string): boolean => id.startsWith(DISCORD_LIVE_PREFIX);

/** Which of two reports of one person to keep: a live, connected, annotated one wins. */
export function accountScore(account: ServiceAccount): number {
  const statusScore = account.status === 'connected' ? 100 : account.status === 'needs-auth' ? 50 : 0;
  return statusScore + (isLiveAccountId(account.id) ? 20 : 0) + (account.note ? 1 : 0);
}

/** One account per person and service, where the person first appeared. */
export function mergeAccounts(accounts: readonly ServiceAccount[]): ServiceAccount[] {
  const kept = new Map<string, ServiceAccount>();
  for (const account of accounts) {
    const key = accountIdentityKey(account);
    const earlier = kept.get(key);
    if (!earlier || accountScore(account) > accountScore(earlier)) kept.set(key, account);
  }
  return [...kept.values()];
}
