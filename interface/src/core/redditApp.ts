/** The form of a Reddit app's client id; the local API service refuses any other. */

export const CLIENT_ID_PATTERN = /^[A-Za-z0-9_-]{14,30}$/;

/** The id as it is saved: without the spaces a paste often brings. */
export const cleanClientId = (text: string): string => text.trim();

export const isClientId = (text: string): boolean => CLIENT_ID_PATTERN.test(cleanClientId(text));
