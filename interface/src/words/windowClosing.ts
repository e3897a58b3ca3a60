/** What the window asks when it is closed while a cleanup works. */
export const CLOSE_WHILE_RUNNING_QUESTION =
  'A cleanup is running. Close Veldane? The run pauses after the item in hand, and you can resume it when Veldane opens again.';
export const CLOSE_LABEL = 'Close';
export const KEEP_RUNNING_LABEL = 'Keep running';
export const CLOSING_TEXT = 'Pausing the run, then closing Veldane.';
