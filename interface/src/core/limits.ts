/** How much the local service takes at once, and asking within it. */

/** The most ids the service takes in one request. */
export const MAX_IDS_PER_REQUEST = 1_000;

export function chunked<T>(list: readonly T[], size: number): T[][] {
  const chunks: T[][] = [];
  for (let start = 0; start < list.length; start += size) chunks.push(list.slice(start, start + size));
  return chunks;
}
