/** Starting a service sign-in in the shell's own window. */
import { errorText, type RequestHelper } from './request';

export const OUTSIDE_DESKTOP_TEXT = 'Veldane sign-in must be opened from the desktop app.';
export const SIGN_IN_WINDOW_FAILED_TEXT = 'Unable to open Veldane sign-in window.';

/** The shell's command bridge, present only when the page runs inside the desktop app. */
export interface CommandBridge {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
}

declare global {
  var __VELDANE__: CommandBridge | undefined;
}

export const pageBridge = (): CommandBridge | undefined => globalThis.__VELDANE__;

export async function startServiceSignIn(
  apiRequest: RequestHelper,
  provider: string,
  bridge: CommandBridge | undefined = pageBridge(),
): Promise<void> {
  const answer = await apiRequest(`/api/auth/${provider}/start`, { method: 'POST', body: '{}' });
  if (!bridge) throw new Error(OUTSIDE_DESKTOP_TEXT);
  try {
    await bridge.invoke('open_embedded_authenticator', {
      provider: answer.provider,
      url: answer.url,
      title: answer.title,
      completionPrefixes: answer.completionPrefixes,
    });
  } catch (failure) {
    throw new Error(errorText(failure, SIGN_IN_WINDOW_FAILED_TEXT));
  }
}
