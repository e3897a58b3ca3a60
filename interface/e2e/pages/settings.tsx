// The app as shipped, opened on Settings, which no control of the app opens: for screenshots only.
import { render } from 'preact';
import '../../src/fonts.css';
import '../../src/styles.css';
import { createAppStore } from '../../src/store/appStore';
import { browserEnvironment } from '../../src/store/appEnvironment';
import { App } from '../../src/views/App';

const store = createAppStore(browserEnvironment());
store.navigation.changeView('settings');
render(<App store={store} />, document.getElementById('root')!);
