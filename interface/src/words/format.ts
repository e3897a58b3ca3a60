/** How counts, accounts and items are worded wherever the views show them. */
import { ACTION_LABELS } from '../core/contract';
import { formatDateOrBlank } from '../core/dates';
import { pluralize, shownBody, shownTitle } from '../core/text';
import type { CleanupAction, ContentItem, ContentType, ServiceAccount, ServiceId } from '../core/types';
import { ACCOUNT_NOT_LOADED_LABEL } from './serviceReach';

export const actionLabels: Record<CleanupAction, string> = ACTION_LABELS;

export type TypeCounts = Record<ContentType, number>;

export function countByType(items: readonly Pick<ContentItem, 'type'>[]): TypeCounts {
  const counts: TypeCounts = { post: 0, comment: 0, message: 0 };
  for (const item of items) if (item.type in counts) counts[item.type] += 1;
  return counts;
}

export function typeBreakdown(counts: TypeCounts, service?: ServiceId | null): string {
  const parts =
    service === 'discord'
      ? [[counts.message, 'message', 'messages'] as const]
      : [[counts.post, 'post', 'posts'] as const, [counts.comment, 'comment', 'comments'] as const];
  return parts
    .filter(([count]) => count !== 0)
    .map(([count, singular, plural]) => pluralize(count, singular, plural))
    .join(' / ');
}

/** "a", "a and b", "a, b and c". */
export function joinWords(words: readonly string[]): string {
  return words.length <= 1 ? (words[0] ?? '') : `${words.slice(0, -1).join(', ')} and ${words[words.length - 1]}`;
}

/** With `serviceUnanswered`, no account means none is known yet, not that there is none. */
export function accountLabel(account: ServiceAccount | null | undefined, serviceUnanswered = false): string {
  if (!account) return serviceUnanswered ? ACCOUNT_NOT_LOADED_LABEL : 'No account';
  if (account.service !== 'reddit') return account.displayName;
  return `u/${account.username ?? account.displayName}`;
}

export const DEFAULT_SUMMARY_LIMIT = 170;

export function summarizeItem(item: ContentItem | null | undefined, limit = DEFAULT_SUMMARY_LIMIT): string {
  if (!item) return '';
  const text = [shownTitle(item), shownBody(item)]
    .filter((part): part is string => !!part)
    .join(': ')
    .replace(/\s+/g, ' ')
    .trim();
  return text.length <= limit ? text : `${text.slice(0, limit - 3).trimEnd()}...`;
}

export interface MetaPart {
  id: 'details' | 'location' | 'date' | 'score' | 'replies';
  label: string;
  icon?: 'upvote';
}

export function detailParts(label: string): MetaPart[] {
  return [{ id: 'details', label }];
}

export function itemMetaParts(item: ContentItem | null | undefined): MetaPart[] {
  if (!item) return detailParts('Waiting for item details');
  const parts: MetaPart[] = [
    { id: 'location', label: item.location },
    // Items carry full timestamps; the day they were written is what the list shows.
    { id: 'date', label: formatDateOrBlank(item.createdAt) },
  ];
  if (typeof item.score === 'number') parts.push({ id: 'score', label: String(item.score), icon: 'upvote' });
  if (typeof item.replies === 'number') parts.push({ id: 'replies', label: `${item.replies} replies` });
  return parts.filter((part) => part.label !== '');
}
