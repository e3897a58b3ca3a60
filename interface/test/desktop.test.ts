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
  it.each([
    { told: undefined, other: false, what: 'nothing (reddit.com)' },
    { told: { auth: 'https://www.reddit.com', api: 'https://oauth.reddit.com' }, other: false, what: "reddit.com's own hosts" },
    { told: { auth: 'http://127.0.0.1:41234', api: 'http://127.0.0.1:41234' }, other: true, what: 'the sample Reddit' },
    { told: { api: 'http://127.0.0.1:41234' }, other: true, what: 'only the API moved' },
    { told: { auth: 'http://www.reddit.com' }, other: true, what: 'reddit.com without HTTPS' },
    { told: { auth: 'https://reddit.com.example.net' }, other: true, what: 'a host that only starts like reddit.com' },
    { told: { auth: 42, api: ['http://127.0.0.1:1'] }, other: false, what: 'addresses that are not text' },
    { told: 'http://127.0.0.1:41234', other: false, what: 'a value of another shape' },
  ])('knows from its start whether the service talks to another Reddit: $what', ({ told, other }) => {
    expect(createDesktop({ ...bridgeAnswering({}), redditAddresses: told }).otherReddit).toBe(other);
  });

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
