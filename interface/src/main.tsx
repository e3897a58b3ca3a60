import { render } from 'preact';
import appIconUrl from 'virtual:app-icon';
import './fonts.css';
import './styles.css';

function App() {
  return (
    <main class="app-frame">
      <img src={appIconUrl} alt="" width={32} height={32} />
      <span>Veldane</span>
    </main>
  );
}

const root = document.getElementById('root');
if (root) render(<App />, root);
