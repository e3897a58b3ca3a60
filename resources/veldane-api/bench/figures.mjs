// Figures both bench scripts read off the sample Reddit.

/**
 * Calls the sample Reddit has answered on these routes so far.
 * @param {import('../test/helpers.mjs').SampleReddit} sample
 * @param {string[]} routes
 */
export const callsTo = (sample, routes) => routes.reduce((sum, route) => sum + (sample.stats().requestCounts[route] ?? 0), 0);

/**
 * The share of the allowance, in per cent, a run used in the windows wholly inside it: its
 * first and last windows are partial. NaN when no window is whole.
 * @param {number[]} windows the run's calls per allowance window
 * @param {number} allowance calls allowed per window
 */
export function fullWindowShare(windows, allowance) {
  const full = windows.slice(1, -1);
  return full.length ? (100 * full.reduce((sum, count) => sum + count, 0)) / (full.length * allowance) : NaN;
}
