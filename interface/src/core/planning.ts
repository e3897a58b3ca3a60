/** Turning a job and the loaded items into the plan a run walks through. */
import { isLiveDiscordId } from './accountIdentity';
import { daysBackRange } from './dates';
import type { Clock } from './environment';
import { keepKey, keepTest, noKeepRules } from './keepRules';
import { firstOfEachId, matchingPositions, mergeNewestFirst, sortPositionsNewestFirst } from './matching';
import { serviceLabels } from './text';
import { holdsOnlyTraces } from './traces';
import { replacesText, type CleanupJob, type CleanupPlan, type ContentItem, type ServiceAccount, type KeptItem } from './types';

export const LOCAL_JOB_ID = 'job-local-001';
export const defaultReplacementText = 'removed with the veldane app';
export const otherPlaceholders: readonly string[] = [];

export const NO_REPLACEMENT_TEXT = 'Write the replacement text first.';
export const NO_COPY_WARNING = 'Saving a copy is off. Deleted or replaced content may not be recoverable.';
export const SHORT_TEXT_WARNING = 'Replacement text is very short; use a clear placeholder for auditability.';
export const LINK_WARNING =
  'Replacement text includes a link or domain. Repeated branded comments can look like spam in some communities.';

const MIN_REPLACEMENT_LENGTH = 8;
/** Reddit reads back at most this many items in one call. */
const READ_BACK_BATCH = 100;
const DEFAULT_RANGE_DAYS = 7;
const LINK_OR_DOMAIN = /\b(?:https?:\/\/|www\.|[a-z0-9-]+\.(?:app|co|com|dev|io|net|org)\b)/i;

export function normalizeForCompare(text: string): string {
  return text.trim().replace(/\s+/g, ' ').toLowerCase();
}

const knownPlaceholderForms = new Set([defaultReplacementText, ...otherPlaceholders].map(normalizeForCompare));

export function isKnownPlaceholder(text: string): boolean {
  return knownPlaceholderForms.has(normalizeForCompare(text));
}

export function isPlaceholderText(text: string, replacementText: string = defaultReplacementText): boolean {
  return placeholderTest(replacementText)(text);
}

/** The placeholder test for one replacement text, to be run over many items. */
export function placeholderTest(replacementText: string): (text: string) => boolean {
  const forms = [...knownPlaceholderForms, normalizeForCompare(replacementText)].filter((form) => form !== '');
  return (text) => forms.some((form) => hasComparisonForm(text ?? '', form));
}

const isAsciiSpace = (code: number) => code === 32 || (code >= 9 && code <= 13);

/**
 * Whether the comparison form of text equals form, stopping at the first difference: most
 * bodies differ from a placeholder within a few characters. Text beyond ASCII takes the full path.
 */
function hasComparisonForm(text: string, form: string): boolean {
  let matched = 0;
  let spacePending = false;
  for (let index = 0; index < text.length; index += 1) {
    const code = text.charCodeAt(index);
    if (code > 127) return normalizeForCompare(text) === form;
    if (isAsciiSpace(code)) {
      spacePending = matched > 0;
      continue;
    }
    if (spacePending) {
      if (form.charCodeAt(matched) !== 32) return false;
      matched += 1;
      spacePending = false;
    }
    const lower = code >= 65 && code <= 90 ? code + 32 : code;
    if (form.charCodeAt(matched) !== lower) return false;
    matched += 1;
  }
  return matched === form.length;
}

export function hasLinkOrDomain(text: string): boolean {
  return LINK_OR_DOMAIN.test(text);
}

export function createDefaultJob(clock: Clock): CleanupJob {
  const { from, to } = daysBackRange(DEFAULT_RANGE_DAYS, clock);
  return {
    id: LOCAL_JOB_ID,
    action: 'edit',
    dryRun: true,
    archiveFirst: true,
    replacementText: defaultReplacementText,
    filters: { service: 'reddit', accountId: '', contentType: 'all', from, to },
    keep: noKeepRules(),
  };
}

export function buildCleanupPlan(job: CleanupJob, loadedItems: readonly ContentItem[]): CleanupPlan {
  const { items: unkept, kept } = withoutKept(job, plannedItems(job, loadedItems));
  const items = withoutTracesOfDeleted(job, unkept);
  return { job, items, estimatedApiCalls: estimateApiCalls(job, items), warnings: planWarnings(job), kept };
}

/** An own item the run deletes takes its vote and its save with it: neither is undone as well. */
function withoutTracesOfDeleted(job: CleanupJob, items: ContentItem[]): ContentItem[] {
  if (job.action !== 'delete' && job.action !== 'editDelete') return items;
  if (!items.some((item) => item.trace)) return items;
  const deleted = new Set(items.filter((item) => !item.trace).map((item) => item.remoteId));
  return items.filter((item) => !item.trace || !deleted.has(item.remoteId));
}

/** The keep rules apply after the filters: what they keep leaves the plan with its reason. */
function withoutKept(job: CleanupJob, matched: ContentItem[]): { items: ContentItem[]; kept: KeptItem[] } {
  const keeps = keepTest(job.keep);
  if (!keeps) return { items: matched, kept: [] };
  const items: ContentItem[] = [];
  const kept: KeptItem[] = [];
  for (const item of matched) {
    const reason = keeps(item);
    if (reason) kept.push({ item, reason });
    else items.push(item);
  }
  return { items, kept };
}

/**
 * Items whose text an earlier run already replaced no longer hold the keyword, yet a
 * replace-then-delete job must still delete them.
 */
function plannedItems(job: CleanupJob, loadedItems: readonly ContentItem[]): ContentItem[] {
  const keepFirstOfEachId = firstOfEachId(loadedItems);
  const matches = matchingPositions(loadedItems, job.filters).filter(keepFirstOfEachId);
  let alreadyReplaced: number[] = [];
  if (job.action === 'editDelete') {
    const isPlaceholder = placeholderTest(job.replacementText);
    alreadyReplaced = matchingPositions(loadedItems, job.filters, { ignoreKeyword: true }).filter(
      (position) => !loadedItems[position]!.trace && isPlaceholder(loadedItems[position]!.body) && keepFirstOfEachId(position),
    );
  }
  const ordered = mergeNewestFirst(
    loadedItems,
    sortPositionsNewestFirst(loadedItems, matches),
    sortPositionsNewestFirst(loadedItems, alreadyReplaced),
  );
  return ordered.map((position) => loadedItems[position]!);
}

/**
 * Each change is one call, or two for a replacement then a delete, a trace's whatever the
 * action; Reddit is then asked whether it made them in read-backs of up to 100 items. Copies are
 * kept here and cost Reddit nothing.
 */
function estimateApiCalls(job: CleanupJob, items: readonly ContentItem[]): number {
  const own = items.filter((item) => !item.trace);
  const changed = (job.action === 'archive' ? 0 : own.length) + (items.length - own.length);
  return changesToSend(job, items) + Math.ceil(changed / READ_BACK_BATCH);
}

/** The changes a real run of these items sends to Reddit: replacements, deletes and undone traces. */
export function changesToSend(job: CleanupJob, items: readonly ContentItem[]): number {
  const own = items.filter((item) => !item.trace);
  return actionCalls(job, own) + (items.length - own.length);
}

function actionCalls(job: CleanupJob, items: readonly ContentItem[]): number {
  switch (job.action) {
    case 'archive':
      return 0;
    case 'editDelete': {
      const isPlaceholder = placeholderTest(job.replacementText);
      return items.reduce((calls, item) => calls + (isPlaceholder(item.body) ? 1 : 2), 0);
    }
    default:
      return items.length;
  }
}

function planWarnings(job: CleanupJob): string[] {
  const warnings: string[] = [];
  // Votes, saves and hides are undone, never replaced or deleted: no text is at stake.
  if (holdsOnlyTraces(job.filters.contentType)) return warnings;
  if (!job.archiveFirst && job.action !== 'archive') warnings.push(NO_COPY_WARNING);
  if (replacesText(job.action)) {
    if (job.replacementText.trim().length < MIN_REPLACEMENT_LENGTH) warnings.push(SHORT_TEXT_WARNING);
    if (hasLinkOrDomain(job.replacementText) && !isKnownPlaceholder(job.replacementText)) warnings.push(LINK_WARNING);
  }
  return warnings;
}

export function makePlanKey(job: CleanupJob, items: readonly ContentItem[]): string {
  const { filters } = job;
  return JSON.stringify({
    action: job.action,
    archiveFirst: job.archiveFirst,
    accountId: filters.accountId,
    service: filters.service,
    contentType: filters.contentType,
    from: filters.from,
    to: filters.to,
    locationIncludes: filters.locationIncludes ?? '',
    keyword: filters.keyword ?? '',
    ...(filters.itemIds && { itemIds: filters.itemIds }),
    replacementText: job.replacementText,
    items: items.map((item) => item.id),
    keep: keepKey(job.keep),
  });
}

export interface DiscordSetup {
  botTokenConfigured: boolean;
  serverId: string;
}

/** Why a run cannot start, or null when it can. */
export function blockedReason(
  account: ServiceAccount | null | undefined,
  job: Pick<CleanupJob, 'action' | 'replacementText'>,
  discord: DiscordSetup = { botTokenConfigured: false, serverId: '' },
): string | null {
  if (!account) return 'Choose an account before previewing.';
  if (account.status !== 'connected') return `Connect ${serviceLabels[account.service]} before loading real content.`;
  if (replacesText(job.action) && !job.replacementText.trim()) return NO_REPLACEMENT_TEXT;
  if (!isLiveDiscordId(account.id)) return null;
  if (!discord.botTokenConfigured) return 'Add a Discord bot token before loading or deleting messages from a server.';
  if (!discord.serverId) return 'Choose a Discord server first.';
  if (replacesText(job.action)) {
    return 'Discord does not let apps replace text in messages written by a user. Choose Delete or Save copies.';
  }
  return null;
}
