import { describe, expect, it } from 'vitest';
import { connectionPanelTexts, type ConnectionFlags } from '../src/words/connectionPanel';
import { APP_REFUSED_TEXT } from '../src/words/redditApp';
import { liveAccount } from './storeHarness';

const configured = { configured: true, loginReady: true, clientId: 'an-app-client-id', source: 'user' as const };
const noApp = { configured: false, loginReady: false, clientId: '', source: null };

const idle: ConnectionFlags = {
  status: null,
  config: configured,
  changingApp: false,
  loading: false,
  localBrowserOpening: false,
  localBrowserWaiting: false,
  authenticatorOpen: false,
  error: null,
};
const connectedStatus = { connected: true, username: 'alice', account: liveAccount() };

describe('connectionPanelTexts', () => {
  it.each([
    { state: 'signed out', flags: {}, pill: 'sign in', primary: 'Sign in to Reddit', busy: false, processing: null, form: false, change: true },
    { state: 'opening browser login', flags: { localBrowserOpening: true }, pill: 'checking', primary: 'Checking Reddit', busy: true, processing: 'Opening Reddit sign-in.', form: false, change: true },
    { state: 'waiting in browser', flags: { localBrowserWaiting: true }, pill: 'checking', primary: 'Checking Reddit', busy: true, processing: 'Checking Reddit sign-in.', form: false, change: true },
    { state: 'waiting in sign-in window', flags: { authenticatorOpen: true }, pill: 'checking', primary: 'Checking Reddit', busy: true, processing: 'Waiting for Reddit sign-in.', form: false, change: true },
    { state: 'checking', flags: { loading: true }, pill: 'checking', primary: 'Checking Reddit', busy: true, processing: null, form: false, change: true },
    { state: 'connected', flags: { status: connectedStatus }, pill: 'connected', primary: 'Load Reddit history', busy: false, processing: null, form: false, change: true },
    { state: 'loading history', flags: { status: connectedStatus, loading: true }, pill: 'connected', primary: 'Loading history', busy: true, processing: null, form: false, change: true },
    { state: 'Reddit app needed', flags: { config: noApp }, pill: 'sign in', primary: 'Save', busy: false, processing: null, form: true, change: false },
    { state: 'changing the Reddit app, signed out', flags: { changingApp: true }, pill: 'sign in', primary: 'Save', busy: false, processing: null, form: true, change: false },
    { state: 'changing the Reddit app, connected', flags: { status: connectedStatus, changingApp: true }, pill: 'connected', primary: 'Save', busy: false, processing: null, form: true, change: false },
    { state: 'service not answering', flags: { config: null }, pill: 'sign in', primary: 'Sign in to Reddit', busy: false, processing: null, form: false, change: false },
  ] as const)('$state', ({ flags, pill, primary, busy, processing, form, change }) => {
    const texts = connectionPanelTexts({ ...idle, ...flags });
    expect(texts).toMatchObject({ pill, primaryLabel: primary, busy, processingMessage: processing, showsAppForm: form, offersAppChange: change });
    expect(texts.pillStatus).toBe(pill === 'connected' ? 'connected' : 'needs-auth');
  });

  it('says when Reddit refused the app, unless another message or a sign-in comes first', () => {
    const refused = { ...configured, appRefused: true };
    expect(connectionPanelTexts({ ...idle, config: refused })).toMatchObject({ warning: APP_REFUSED_TEXT, offersAppChange: true });
    expect(connectionPanelTexts({ ...idle, config: refused, error: 'Unable to reach Veldane API.' }).warning).toBe('Unable to reach Veldane API.');
    expect(connectionPanelTexts({ ...idle, config: refused, authenticatorOpen: true }).warning).toBeNull();
    expect(connectionPanelTexts({ ...idle, config: refused, status: connectedStatus }).warning).toBeNull();
  });

  it('names the account from the status, else from its account', () => {
    expect(connectionPanelTexts({ ...idle, status: connectedStatus }).subtitle).toBe('Connected as u/alice.');
    const withoutName = { connected: true, account: liveAccount({ username: 'bob' }) };
    expect(connectionPanelTexts({ ...idle, status: withoutName })).toMatchObject({ subtitle: 'Connected as u/bob.', showsAccount: true });
    expect(connectionPanelTexts({ ...idle, status: { connected: false } }).subtitle).toBe('Sign in to Reddit, then return here.');
    expect(connectionPanelTexts({ ...idle, status: { connected: true, username: 'carol' } }).showsAccount).toBe(false);
  });

  it('passes on the service\'s note on a sign-in kept only until Veldane closes, while signed in', () => {
    const note = 'The system keyring has no default collection, so this Reddit sign-in is kept only until Veldane closes.';
    const withNote = { connected: true, username: 'alice', account: liveAccount({ note }) };
    expect(connectionPanelTexts({ ...idle, status: withNote }).accountNote).toBe(note);
    expect(connectionPanelTexts({ ...idle, status: connectedStatus }).accountNote).toBeNull();
    expect(connectionPanelTexts({ ...idle, status: { ...withNote, connected: false } }).accountNote).toBeNull();
  });

  it('shows the message while not busy, signed in too: a refused load of the history says why there', () => {
    const error = 'Unable to reach Veldane API.';
    expect(connectionPanelTexts({ ...idle, error }).warning).toBe(error);
    expect(connectionPanelTexts({ ...idle, error, localBrowserWaiting: true }).warning).toBeNull();
    const refusedLoad = 'Reddit\'s rate limit was reached. Wait a minute, then try again.';
    expect(connectionPanelTexts({ ...idle, error: refusedLoad, status: connectedStatus }).warning).toBe(refusedLoad);
    expect(connectionPanelTexts({ ...idle, error: '' }).warning).toBeNull();
  });

  it('names the sign-in window first when several waits are flagged', () => {
    const texts = connectionPanelTexts({ ...idle, authenticatorOpen: true, localBrowserWaiting: true, localBrowserOpening: true });
    expect(texts.processingMessage).toBe('Waiting for Reddit sign-in.');
  });
});
