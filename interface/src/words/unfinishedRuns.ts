/** What Home and the command say of a cleanup that ended without recording itself. */
export function unfinishedRunText(changed: number): string {
  const items = changed === 1 ? '1 item was' : `${changed} items were`;
  return `A cleanup did not finish: ${items} changed before it ended.`;
}
