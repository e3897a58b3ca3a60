// Veldane's local API service. The desktop shell starts it with the app data directory as
// its working directory; the VELDANE_* variables of settings.mjs configure it.
import { startService } from './app.mjs';
import { loadSettings } from './settings.mjs';
import { notConfiguredMessage } from './sign-in.mjs';

try {
  const settings = loadSettings(process.env, process.cwd());
  const service = await startService({ settings });
  console.log(`Veldane API listening on http://127.0.0.1:${service.port}`);
  if (!service.app.clientId()) console.log(notConfiguredMessage(service.app.current()));
  for (const signal of /** @type {const} */ (['SIGINT', 'SIGTERM'])) {
    process.once(signal, () => { service.close().then(() => process.exit(0)); });
  }
} catch (error) {
  console.error(`Veldane API could not start: ${error instanceof Error ? error.message : String(error)}`);
  process.exit(1);
}
