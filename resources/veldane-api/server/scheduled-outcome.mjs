// The last scheduled cleanup that did not run, did not finish or ended with failures, as the
// cleanup command or the desktop shell left it in the data directory, shown by the window until
// dismissed.
import { readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { HttpError } from './http-kit.mjs';

export const SCHEDULED_OUTCOME_FILE = 'scheduled-cleanup.json';
const SENTENCE_LIMIT = 2000;

/** @typedef {{ at: string, sentence: string } | { at: string, unfinished: string } | { at: string, failures: number }} ScheduledOutcome */

/**
 * The outcome the file holds, or null when it holds none this service can show.
 * @param {unknown} value
 * @returns {ScheduledOutcome | null}
 */
export function outcomeFrom(value) {
  if (typeof value !== 'object' || value === null) return null;
  const { at, sentence, unfinished, failures } = /** @type {Record<string, unknown>} */ (value);
  if (typeof at !== 'string' || Number.isNaN(Date.parse(at))) return null;
  if (showable(sentence)) return { at, sentence: sentence.slice(0, SENTENCE_LIMIT) };
  if (showable(unfinished)) return { at, unfinished: unfinished.slice(0, SENTENCE_LIMIT) };
  if (Number.isSafeInteger(failures) && /** @type {number} */ (failures) > 0) return { at, failures: /** @type {number} */ (failures) };
  return null;
}

/**
 * @param {unknown} text
 * @returns {text is string}
 */
const showable = (text) => typeof text === 'string' && text.trim() !== '';

/** @param {string} dataDir */
export function createScheduledOutcome(dataDir) {
  const file = join(dataDir, SCHEDULED_OUTCOME_FILE);

  /** @returns {ScheduledOutcome | null} */
  function read() {
    try {
      return outcomeFrom(JSON.parse(readFileSync(file, 'utf8')));
    } catch {
      return null;
    }
  }

  return {
    read,
    /**
     * Forgets the outcome the window showed, the one of `at`: one a later run left meanwhile
     * stays to be shown.
     * @param {string} at
     */
    dismiss(at) {
      if (read()?.at !== at) return;
      try {
        rmSync(file, { force: true });
      } catch (error) {
        throw new HttpError(500, `Veldane could not forget the scheduled cleanup (${/** @type {NodeJS.ErrnoException} */ (error).code ?? 'unknown error'}).`);
      }
    },
  };
}

/** @typedef {ReturnType<typeof createScheduledOutcome>} ScheduledOutcomes */
