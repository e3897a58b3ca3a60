/** What the About view says. */
export const ABOUT_TITLE = 'About Veldane';
export const LICENCE_TEXT = 'Veldane is free software under the MIT licence.';
/** Beside the "Help" label: the command to type, then the rest of the sentence. */
export const HELP_COMMAND = 'man veldane-desktop';
export const HELP_TEXT = 'in a terminal, and README.md in the source tree.';
export const UNKNOWN_TEXT = 'Known inside the Veldane window only';

export const SHORTCUTS: readonly { keys: string; does: string }[] = [
  { keys: 'Ctrl+Q', does: 'Close Veldane (asks first while a cleanup runs)' },
  { keys: 'Tab, Shift+Tab', does: 'Move between controls' },
  { keys: 'Enter', does: 'Press the focused button' },
  { keys: 'Space', does: 'Press a button, or flip a switch' },
  { keys: 'Escape', does: 'Close a calendar, a menu or a question' },
  { keys: 'Arrow keys, Home, End', does: 'Move through a calendar or a menu' },
  { keys: 'Page Up, Page Down', does: 'A month back or on in a calendar; with Shift, a year' },
];
