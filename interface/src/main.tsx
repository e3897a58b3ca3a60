import { render } from 'preact';
import './fonts.css';
import './styles.css';
import { createAppStore } from './store/appStore';
import { browserEnvironment } from './store/appEnvironment';
import { App } from './views/App';

const root = document.getElementById('root');
if (root) {
  const store = createAppStore(browserEnvironment());
  window.addEventListener('pagehide', () => store.dispose(), { once: true });
  render(<App store={store} />, root);
}
