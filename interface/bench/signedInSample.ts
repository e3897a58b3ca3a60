/** What the Reddit-call benches share: the live services signed in to the sample, and its count of calls. */
import { createApiClient, type ApiClient } from '../src/service/api';
import { systemTimers } from '../src/store/appEnvironment';
import { answerInBrowser, pageFetch, PAGE_ORIGIN, startLiveServices } from '../test/liveServices';

/** Signed in through the browser, with an allowance no bench reaches; the caller stops the services. */
export async function signedInSample(sampleArgs: string[] = []) {
  const services = await startLiveServices({ sampleArgs: ['--allowance', '100000', ...sampleArgs] });
  try {
    const api = createApiClient({ baseUrl: services.serviceUrl, fetch: pageFetch(PAGE_ORIGIN), timers: systemTimers });
    const login = (await api.requestLocalBrowserLogin()) as { url?: unknown };
    await answerInBrowser(String(login.url), 'Allow');
    const account = (await api.fetchLocalBrowserSession()).account!;
    return { services, api, account };
  } catch (failure) {
    await services.stop();
    throw failure;
  }
}

/** The requests the sample counted (its X-Ratelimit-Used, as the service last heard it). */
export async function redditCallsCounted(api: ApiClient): Promise<number> {
  // The service passes on Reddit's count, which the page's own type leaves out.
  const used = ((await api.fetchRedditStatus()).rateLimit as { used?: unknown } | null | undefined)?.used;
  if (typeof used !== 'number') throw new Error('The status carries no count of Reddit calls.');
  return used;
}
