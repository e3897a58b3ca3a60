import { describe, expect, it, vi } from 'vitest';
import { CLOSE_REQUESTED_EVENT, createDesktop } from '../src/service/desktop';

const bridgeAnswering = (answers: Record<string, () => unknown>) => {
  const invoked: string[] = [];
  return {
    invoked,
    invoke: async (command: string) => {
      invoked.push(command);
      const answer = answers[command];
      if (!answer) throw new Error(`Unknown command: ${command}`);
      return answer();
    },
  };
};

describe('the desktop seen from the page', () => {
  it('reads the version and data folder from the shell, and says why the folder did not open', async () => {
    const bridge = bridgeAnswering({
      about_app: () => ({ version: '0.1.0', dataDir: '/home/a/.local/share/app.veldane.desktop' }),
      open_data_folder: () => {
        throw new Error('Could not open the data folder: no file manager');
      },
    });
    const desktop = createDesktop(bridge, new EventTarget());
    expect(await desktop.about()).toEqual({ version: '0.1.0', dataDir: '/home/a/.local/share/app.veldane.desktop' });
    expect(await desktop.openDataFolder()).toBe('Could not open the data folder: no file manager');
  });

  it('outside the shell knows no facts, opens no folder, and closes its own window', async () => {
    const close = vi.fn();
    vi.stubGlobal('close', close);
    const desktop = createDesktop(undefined, new EventTarget());
    expect(await desktop.about()).toBeNull();
    expect(await desktop.openDataFolder()).toBe('Only the Veldane window can open the data folder.');
    await desktop.holdClose(true);
    await desktop.closeWindow();
    expect(close).toHaveBeenCalledOnce();
    vi.unstubAllGlobals();
  });

  it('holds the close through a shell that may not know how, and hears the closes it held until told to stop', async () => {
    const page = new EventTarget();
    const desktop = createDesktop(bridgeAnswering({}), page);
    await expect(desktop.holdClose(true)).resolves.toBeUndefined();
    const heard = vi.fn();
    const stop = desktop.onCloseRequested(heard);
    page.dispatchEvent(new Event(CLOSE_REQUESTED_EVENT));
    stop();
    page.dispatchEvent(new Event(CLOSE_REQUESTED_EVENT));
    expect(heard).toHaveBeenCalledOnce();
  });
});
