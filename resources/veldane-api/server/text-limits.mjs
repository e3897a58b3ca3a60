// How long a recorded item's texts may be. Reddit limits what a person types; the stored form
// Veldane receives is longer (entities such as &gt; for >, emoji as two UTF-16 units), so a
// text is refused only well past anything Reddit could have accepted.

// Reddit's limits, in characters.
export const REDDIT_LIMITS = { post: 40_000, comment: 10_000, title: 300 };
// How much longer than Reddit's limit a stored text may be, in UTF-16 units.
export const STORED_FACTOR = 4;

const BODIES = ['body', 'displayBody'];
const TITLES = ['title', 'displayTitle'];

/**
 * @param {Record<string, unknown>} item
 * @param {string[]} names
 * @param {number} limit
 */
const longer = (item, names, limit) => names.find((name) => typeof item[name] === 'string' && String(item[name]).length > limit);

/**
 * What is too long in an item, in a sentence part, or '' when nothing is.
 * @param {Record<string, unknown>} item
 */
export function oversizedText(item) {
  const limit = STORED_FACTOR * (item.type === 'comment' ? REDDIT_LIMITS.comment : REDDIT_LIMITS.post);
  const titleLimit = STORED_FACTOR * REDDIT_LIMITS.title;
  const long = longer(item, BODIES, limit);
  if (long) return `has a ${long} longer than the ${limit.toLocaleString('en-US')} characters any Reddit item stores.`;
  const longTitle = longer(item, TITLES, titleLimit);
  if (longTitle) return `has a ${longTitle} longer than the ${titleLimit.toLocaleString('en-US')} characters any Reddit title stores.`;
  return '';
}

/**
 * Sets aside the saved copies whose item is too long to be a Reddit item; the rest of the run
 * is kept.
 * @template {{ id?: unknown, item?: unknown }} T
 * @param {T[]} records
 * @returns {{ kept: T[], refused: { id: string, message: string }[] }}
 */
export function setAsideOversizedCopies(records) {
  /** @type {T[]} */
  const kept = [];
  /** @type {{ id: string, message: string }[]} */
  const refused = [];
  for (const record of records) {
    const item = record.item;
    const problem = item !== null && typeof item === 'object' ? oversizedText(/** @type {Record<string, unknown>} */ (item)) : '';
    if (problem) refused.push({ id: String(record.id), message: `The saved copy ${problem}` });
    else kept.push(record);
  }
  return { kept, refused };
}
