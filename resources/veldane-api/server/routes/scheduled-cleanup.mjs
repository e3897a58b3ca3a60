// The scheduled cleanup that did not run, did not finish or ended with failures, for Home at the window's start.
import { HttpError } from '../http-kit.mjs';

/** @param {import('../scheduled-outcome.mjs').ScheduledOutcomes} outcomes */
export function scheduledCleanupRoutes(outcomes) {
  return {
    'GET /api/scheduled-cleanup': () => ({ outcome: outcomes.read() }),
    /** @type {import('../http-kit.mjs').Handler} */
    'DELETE /api/scheduled-cleanup': ({ url }) => {
      const at = url.searchParams.get('at');
      if (!at) throw new HttpError(400, 'Which scheduled cleanup to dismiss is missing: at is not given.');
      outcomes.dismiss(at);
      return { outcome: outcomes.read() };
    },
  };
}
