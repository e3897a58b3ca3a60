/** What a cleanup never touches: the person's keep rules and the first rule that keeps an item. */
import { shownBody, shownTitle } from './text';
import type { ContentItem, KeepReason, KeepRules } from './types';

export const noKeepRules = (): KeepRules => ({
  pinned: [],
  minScore: '',
  awards: false,
  distinguished: false,
  phrases: '',
  subreddits: '',
});

/** Every rule off, keeping what is not a rule: the pins, the replacement text and the pace. */
export function rulesOff(rules: KeepRules): KeepRules {
  const { pinned, replacementText, pace } = rules;
  return { ...noKeepRules(), pinned, ...(replacementText !== undefined && { replacementText }), ...(pace && { pace }) };
}

const WHOLE_NUMBER = /^\s*[-+]?\d+\s*$/;

/** The score threshold, or null when the field holds no whole number. */
export function scoreThreshold(text: string): number | null {
  return WHOLE_NUMBER.test(text) ? Number(text) : null;
}

export function phraseList(text: string): string[] {
  return text
    .split(/\r?\n/)
    .map((phrase) => phrase.trim())
    .filter((phrase) => phrase !== '');
}

/** Subreddit names in the form they are compared: lower case, without r/. */
export function subredditNames(text: string): Set<string> {
  return new Set(
    text
      .split(/[\s,]+/)
      .map((name) => comparableSubreddit(name))
      .filter((name) => name !== ''),
  );
}

const comparableSubreddit = (name: string): string => name.trim().replace(/^\/?r\//i, '').toLowerCase();

/** An item's location names a subreddit only when it is one (a profile's u/ is not). */
const subredditOf = (location: string): string | null => (/^\/?r\//i.test(location) ? comparableSubreddit(location) : null);

/**
 * The test of one set of rules, built once for many items: the first rule that keeps an item,
 * in the order pinned, score, awards, distinguished, stickied, phrases, subreddits; or null
 * when no rule is set at all, so a plan without rules costs nothing.
 */
export function keepTest(rules: KeepRules | undefined): ((item: ContentItem) => KeepReason | null) | null {
  if (!rules) return null;
  // The job keeps its rules object until they change, so a rebuild for another filter asks each item once.
  if (!testsByRules.has(rules)) testsByRules.set(rules, remembered(ruleTest(rules)));
  return testsByRules.get(rules)!;
}

const testsByRules = new WeakMap<KeepRules, ((item: ContentItem) => KeepReason | null) | null>();

function remembered(test: ((item: ContentItem) => KeepReason | null) | null): ((item: ContentItem) => KeepReason | null) | null {
  if (!test) return null;
  const reasons = new WeakMap<ContentItem, KeepReason | null>();
  return (item) => {
    let reason = reasons.get(item);
    if (reason === undefined) {
      reason = test(item);
      reasons.set(item, reason);
    }
    return reason;
  };
}

function ruleTest(rules: KeepRules): ((item: ContentItem) => KeepReason | null) | null {
  const pinned = new Set(rules.pinned);
  const atLeast = scoreThreshold(rules.minScore);
  const phrases = phraseList(rules.phrases).map((phrase) => ({ phrase, folded: phrase.toLowerCase() }));
  const subreddits = subredditNames(rules.subreddits);
  const anySet = pinned.size > 0 || atLeast !== null || rules.awards || rules.distinguished || phrases.length > 0 || subreddits.size > 0;
  if (!anySet) return null;

  return (item) => {
    if (pinned.has(item.id)) return { rule: 'pinned' };
    // Score, awards and marks are the standing of the person's own items; a trace is on anyone's.
    const own = item.trace === undefined;
    if (own && atLeast !== null && typeof item.score === 'number' && item.score >= atLeast) return { rule: 'score', score: item.score, atLeast };
    if (own && rules.awards && item.awards === true) return { rule: 'awards' };
    if (own && rules.distinguished && item.distinguished) return { rule: 'distinguished' };
    if (own && rules.distinguished && item.stickied === true) return { rule: 'stickied' };
    if (phrases.length > 0) {
      const text = foldedText(item);
      const found = phrases.find(({ folded }) => text.includes(folded));
      if (found) return { rule: 'phrase', phrase: found.phrase };
    }
    if (subreddits.size > 0) {
      const subreddit = subredditOf(item.location);
      if (subreddit !== null && subreddits.has(subreddit)) return { rule: 'subreddit', location: item.location };
    }
    return null;
  };
}

/**
 * Title and body, raw and as shown, in lower case. Items are replaced, never changed in
 * place, so the text is kept per item across the rebuilds of every keystroke.
 */
const foldedTexts = new WeakMap<ContentItem, string>();

function foldedText(item: ContentItem): string {
  let text = foldedTexts.get(item);
  if (text === undefined) {
    const raw = `${item.title ?? ''}\n${item.body}`;
    const shown = `${shownTitle(item) ?? ''}\n${shownBody(item)}`;
    text = (shown === raw ? raw : `${raw}\n${shown}`).toLowerCase();
    foldedTexts.set(item, text);
  }
  return text;
}

/** The rules as the plan key compares them: pins in sorted order, so their order never counts. */
export function keepKey(rules: KeepRules | undefined): KeepRules {
  const { pinned, minScore, awards, distinguished, phrases, subreddits } = rules ?? noKeepRules();
  return { minScore, awards, distinguished, phrases, subreddits, pinned: [...pinned].sort() };
}

/** The rules with one item pinned or released. */
export function togglePin(rules: KeepRules, itemId: string): KeepRules {
  const pinned = rules.pinned.includes(itemId) ? rules.pinned.filter((id) => id !== itemId) : [...rules.pinned, itemId];
  return { ...rules, pinned };
}
