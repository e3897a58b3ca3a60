/** What the page says about the Reddit app Veldane signs in with, and about the Reddit it talks to. */
import { isClientId } from '../core/contract';
import type { RedditConfig } from '../service/api';

export const APP_FORM_HEADING = 'Connect Veldane to Reddit';
export const APP_FORM_TEXT =
  "Reddit needs an app id for Veldane. If you already have an installed app on reddit.com/prefs/apps, paste its client id here. New apps need Reddit's approval; man veldane-desktop explains how to ask for it.";
export const NOT_A_CLIENT_ID_TEXT =
  'This does not look like a Reddit client id. One is 14 to 30 letters, digits, - or _, shown under the app\'s name on reddit.com/prefs/apps.';
export const APP_SAVED_TEXT = 'Saved. Veldane uses this app now.';
export const APP_REMOVED_TEXT = 'Removed.';
export const SET_BY_ENVIRONMENT_TEXT = 'Set by VELDANE_REDDIT_CLIENT_ID while Veldane runs.';
export const APP_REFUSED_TEXT =
  'Reddit does not accept this app id. Check it on reddit.com/prefs/apps, or ask Reddit to approve the app.';
export const SAMPLE_REDDIT_TEXT = 'Sample Reddit: nothing on the real Reddit is touched.';

/** The sentence under the client id field, or null when the id can be saved. */
export function clientIdProblem(draft: string): string | null {
  return isClientId(draft) ? null : NOT_A_CLIENT_ID_TEXT;
}

/**
 * The notice that the service talks to a Reddit that is not reddit.com; null for the real one.
 * Until the service has said which, the shell's word at start stands in, so the first frame
 * already has the notice in its place.
 */
export function sampleNotice(config: RedditConfig | null, otherRedditAtStart: boolean): string | null {
  return (config ? config.sample === true : otherRedditAtStart) ? SAMPLE_REDDIT_TEXT : null;
}

export interface AppFormState {
  config: RedditConfig | null;
  /** The form was opened from "Change Reddit app" rather than shown for want of an app. */
  changing: boolean;
  copied: boolean;
  saving: boolean;
}

export interface AppFormTexts {
  /** The environment sets the id, so the form only shows it. */
  readOnly: boolean;
  readOnlyNote: string | null;
  redirectUri: string;
  copyLabel: 'Copy' | 'Copied';
  saveLabel: string;
  /** "Remove Reddit app" is offered: the user's own id is in use. */
  canRemove: boolean;
  /** The form can be closed again: an app is configured. */
  canCancel: boolean;
}

export function appFormTexts({ config, changing, copied, saving }: AppFormState): AppFormTexts {
  const readOnly = config?.source === 'environment';
  return {
    readOnly,
    readOnlyNote: readOnly ? SET_BY_ENVIRONMENT_TEXT : null,
    redirectUri: config?.redirectUri ?? '',
    copyLabel: copied ? 'Copied' : 'Copy',
    saveLabel: saving ? 'Saving' : 'Save',
    canRemove: changing && config?.source === 'user',
    canCancel: changing,
  };
}
