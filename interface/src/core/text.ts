/** Counted words and the text of an item as the person reads it. */
import { SERVICE_LABELS } from './contract';
import type { ContentItem, ServiceId } from './types';

export const serviceLabels: Record<ServiceId, string> = SERVICE_LABELS;

/** A count as the sentences around it write one: 1,000 beside "about 1,000". */
export const countText = (count: number): string => count.toLocaleString('en-US');

export function pluralize(count: number, singular: string, plural: string): string {
  return `${countText(count)} ${count === 1 ? singular : plural}`;
}

/** What the views show: the decoded form the service sent, else the raw text. */
export function shownTitle(item: Pick<ContentItem, 'title' | 'displayTitle'>): string | undefined {
  return item.displayTitle ?? item.title;
}

export function shownBody(item: Pick<ContentItem, 'body' | 'displayBody'>): string {
  return item.displayBody ?? item.body;
}
