/**
 * One journey's back end: a fresh sample Reddit and the real local API service on the fixed
 * port the built page calls, answering the page's origin, with the sample's client id.
 */
import { API_BASE_URL } from '../src/service/request';
import { startLiveServices, type LiveServices } from '../test/liveServices';

export interface ServiceOptions {
  /** 'browser' signs in through the local browser (which the harness plays), else through the sign-in window. */
  signIn?: 'window' | 'browser';
  /** Extra arguments for the sample Reddit, such as ['--latency', '50']. */
  sampleArgs?: string[];
  /** The Reddit app's client id the service is started with; empty for none, as on a first start. */
  clientId?: string;
}

export type Services = LiveServices;

const API_PORT = Number(new URL(API_BASE_URL).port);

export async function startServices(pageOrigin: string, options: ServiceOptions = {}): Promise<Services> {
  try {
    return await startLiveServices({
      apiPort: API_PORT,
      pageOrigin,
      signIn: options.signIn ?? 'window',
      clientId: options.clientId ?? 'veldane-sample',
      sampleArgs: options.sampleArgs ?? [],
    });
  } catch (failure) {
    throw new Error(
      `${failure instanceof Error ? failure.message : String(failure)}\n` +
        `(Port ${API_PORT} must be free: "npm run e2e" runs the journeys inside tools/isolated.)`,
    );
  }
}
