// Opens an address in the user's default browser. The address is passed as an argument,
// never through a shell, so nothing in it can run a command.
import { execFile, spawn } from 'node:child_process';
import { HttpError } from './http-kit.mjs';

const FALLBACK_NAME = 'your default browser';
/** @type {Record<string, string>} */
const KNOWN_BROWSERS = {
  firefox: 'Firefox', 'firefox-esr': 'Firefox', chromium: 'Chromium', 'google-chrome': 'Google Chrome',
  'microsoft-edge': 'Microsoft Edge', brave: 'Brave', 'brave-browser': 'Brave', epiphany: 'GNOME Web',
  'org.gnome.epiphany': 'GNOME Web', vivaldi: 'Vivaldi', opera: 'Opera', safari: 'Safari',
};

/** @returns {Promise<string>} a name a person recognises */
function detectBrowserName() {
  if (process.platform !== 'linux') return Promise.resolve(FALLBACK_NAME);
  return new Promise((resolve) => {
    execFile('xdg-settings', ['get', 'default-web-browser'], { timeout: 2000 }, (error, stdout) => {
      const id = error ? '' : String(stdout).trim().replace(/\.desktop$/, '').toLowerCase();
      resolve(KNOWN_BROWSERS[id] ?? KNOWN_BROWSERS[id.split('-')[0]] ?? FALLBACK_NAME);
    });
  });
}

/** @param {string} command the opener; "none" opens nothing (tests learn the address from the answer) */
export function createBrowserOpener(command) {
  /** @type {Promise<string> | null} */
  let name = null;
  return {
    name: () => (name ??= command === 'none' ? Promise.resolve(FALLBACK_NAME) : detectBrowserName()),
    /** @param {string} url @returns {Promise<void>} */
    open(url) {
      if (command === 'none') return Promise.resolve();
      return new Promise((resolve, reject) => {
        const child = spawn(command, [url], { detached: true, stdio: 'ignore' });
        child.once('error', () => reject(new HttpError(500, 'Veldane could not open your web browser.')));
        child.once('spawn', () => {
          child.unref();
          resolve();
        });
      });
    },
  };
}
