/** The application root: the store handed to the views, the frame, and the active view. */
import type { FunctionComponent } from 'preact';
import { useEffect } from 'preact/hooks';
import type { AppStore } from '../store/appStore';
import { AppStoreProvider, useNavigation, useServiceReach } from '../store/context';
import { SERVICE_NOT_ANSWERING_TEXT } from '../words/serviceReach';
import type { ViewId } from '../store/navigation';
import { AccountsView } from './AccountsView';
import { CleanUpView } from './CleanUp';
import { Frame } from './Frame';
import { HomeView } from './HomeView';
import { SavedCopiesView } from './SavedCopiesView';
import { SettingsView } from './SettingsView';
import { TopBar } from './TopBar';

const views: Record<ViewId, FunctionComponent> = {
  overview: HomeView,
  accounts: AccountsView,
  cleanup: CleanUpView,
  archive: SavedCopiesView,
  settings: SettingsView,
};

function ActiveFrame() {
  const navigation = useNavigation();
  const activeView = navigation.activeView.value;
  const View = views[activeView];
  const notice = useServiceReach().unanswered.value ? SERVICE_NOT_ANSWERING_TEXT : null;
  // Keyed by view, so a view's own state (search text, open pickers) starts fresh on return.
  return (
    <Frame activeView={activeView} onChangeView={navigation.changeView} topBar={<TopBar />} notice={notice}>
      <View key={activeView} />
    </Frame>
  );
}

export function App({ store }: { store: AppStore }) {
  useEffect(() => store.start(), [store]);
  return (
    <AppStoreProvider store={store}>
      <ActiveFrame />
    </AppStoreProvider>
  );
}
