/** What the Clean Up view says about the text that replaces a person's posts and comments. */
export const REPLACEMENT_LABEL = 'Replacement text';
export const REPLACEMENT_HINT = 'Plain words work best: a text that names a tool marks the account, and some communities remove it.';

/** A preview row's line for the text an item will read after the run. */
export const willReadText = (replacementText: string): string => `Will read: ${replacementText}`;
