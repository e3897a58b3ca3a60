/** The shell's word that the local service is up: inside the desktop app the page shows before the service answers. */
import { pageBridge, type CommandBridge } from './signIn';

/**
 * Settles once the local service has started. The shell holds every command of the page until
 * the service answers its health probe, so the first answer says so. Outside the shell the
 * service runs before the page does. A refused answer settles it too: the page's own requests
 * then say what is wrong.
 */
export function serviceStarted(bridge: CommandBridge | undefined = pageBridge()): Promise<void> {
  if (!bridge) return Promise.resolve();
  return bridge.invoke('api_health', {}).then(
    () => undefined,
    () => undefined,
  );
}
