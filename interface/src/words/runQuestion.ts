/** The question asked before a run changes anything on Reddit that cannot be taken back. */
import { pluralize } from '../core/text';
import type { CleanupAction } from '../core/types';

export interface RunQuestion {
  question: string;
  confirm: string;
}

const QUESTIONS: Record<CleanupAction, ((items: string) => RunQuestion) | null> = {
  archive: null,
  delete: (items) => ({ question: `Delete ${items} from Reddit? This cannot be undone.`, confirm: 'Delete' }),
  edit: (items) => ({ question: `Replace the text of ${items} on Reddit?`, confirm: 'Replace' }),
  editDelete: (items) => ({ question: `Replace and then delete ${items} on Reddit?`, confirm: 'Replace and delete' }),
};

/** Votes, saves and hides alone are cleared whatever the action. */
const clearingQuestion = (items: string): RunQuestion => ({ question: `Clear ${items} on Reddit?`, confirm: 'Clear' });

/** What to ask before a real run of the plan, or null when it only saves copies. */
export function runQuestion(action: CleanupAction, planCount: number, clearing = false): RunQuestion | null {
  const items = pluralize(planCount, 'item', 'items');
  return clearing ? clearingQuestion(items) : (QUESTIONS[action]?.(items) ?? null);
}

export const CANCEL_LABEL = 'Cancel';
