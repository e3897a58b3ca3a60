/** What the page says of the desktop shell's own state. */
export const LOCK_UNAVAILABLE_TEXT = 'Veldane could not take its lock, so a scheduled cleanup could run at the same time.';
