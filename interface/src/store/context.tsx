/** Hands the application store to the views, one small hook per concern. */
import { createContext, type ComponentChildren } from 'preact';
import { useContext } from 'preact/hooks';
import type { AppStore } from './appStore';

const StoreContext = createContext<AppStore | null>(null);

export function AppStoreProvider({ store, children }: { store: AppStore; children: ComponentChildren }) {
  return <StoreContext.Provider value={store}>{children}</StoreContext.Provider>;
}

export function useAppStore(): AppStore {
  const store = useContext(StoreContext);
  if (!store) throw new Error('The application store is missing: render views inside AppStoreProvider.');
  return store;
}

export const useClock = () => useAppStore().clock;
export const useNavigation = () => useAppStore().navigation;
export const useWorkspace = () => useAppStore().workspace;
export const useAccounts = () => useAppStore().accounts;
export const useConnection = () => useAppStore().connection;
export const useSignedInHistory = () => useAppStore().signedInHistory;
export const useRedditApp = () => useAppStore().redditApp;
export const useContentLoading = () => useAppStore().loading;
export const useHistoryReach = () => useAppStore().reach;
export const useRunControl = () => useAppStore().runControl;
export const useKeepRules = () => useAppStore().keepRules;
export const useCleanupInputs = () => useAppStore().cleanup;
export const useServiceReach = () => useAppStore().serviceReach;
export const useScheduledCleanup = () => useAppStore().scheduledCleanup;
export const useUnfinishedRuns = () => useAppStore().unfinishedRuns;
export const useLastRun = () => useAppStore().lastRun;
export const useRedditRecheck = () => useAppStore().recheck;
export const useSavedCopies = () => useAppStore().savedCopies;
export const useWindowClosing = () => useAppStore().windowClosing;
export const useAbout = () => useAppStore().about;
