/** What Home says of a scheduled cleanup that did not run, did not finish or ended with failures. */
import { formatDate } from '../core/dates';
import type { ScheduledOutcome } from '../service/api';

export const DISMISS_LABEL = 'Dismiss';

export function scheduledOutcomeText(outcome: ScheduledOutcome): string {
  const of = `The scheduled cleanup of ${formatDate(outcome.at)}`;
  if ('sentence' in outcome) return `${of} did not run: ${endedSentence(outcome.sentence)}`;
  if ('unfinished' in outcome) return `${of} did not finish: ${endedSentence(outcome.unfinished)}`;
  return `${of} ended with ${outcome.failures} ${outcome.failures === 1 ? 'failure' : 'failures'}.`;
}

/** The refusal's own sentence ends the notice, with one full stop. */
const endedSentence = (sentence: string) => (/[.!?]$/.test(sentence.trim()) ? sentence.trim() : `${sentence.trim()}.`);
