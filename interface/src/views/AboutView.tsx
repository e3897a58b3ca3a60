/** About Veldane: the version, the licence, the data folder, the keyboard shortcuts and where help is. */
import { useEffect } from 'preact/hooks';
import { FolderOpen } from 'lucide-preact';
import { useAbout } from '../store/context';
import { ABOUT_TITLE, HELP_COMMAND, HELP_TEXT, LICENCE_TEXT, SHORTCUTS, UNKNOWN_TEXT } from '../words/about';
import { PanelHeader } from './parts';

export function AboutView() {
  const about = useAbout();
  useEffect(() => void about.load(), [about]);
  const facts = about.facts.value;
  const failure = about.folderFailure.value;
  return (
    <div class="page about-page">
      <section class="panel" aria-labelledby="about-title">
        <PanelHeader titleId="about-title" level="h1" title={ABOUT_TITLE} text={LICENCE_TEXT} />
        <dl class="about-facts">
          <dt>Version</dt>
          <dd>{facts?.version || UNKNOWN_TEXT}</dd>
          <dt>Data folder</dt>
          <dd class="about-folder">
            {facts?.dataDir ? <code>{facts.dataDir}</code> : UNKNOWN_TEXT}
            <button type="button" class="button button--mini" disabled={!facts?.dataDir} onClick={() => void about.openDataFolder()}>
              <FolderOpen size={15} aria-hidden="true" />
              Open folder
            </button>
          </dd>
          {failure && (
            <dd class="field-error" role="alert">
              {failure}
            </dd>
          )}
          <dt>Help</dt>
          <dd>
            <code>{HELP_COMMAND}</code> {HELP_TEXT}
          </dd>
        </dl>
      </section>
      <section class="panel" aria-labelledby="shortcuts-title">
        <PanelHeader titleId="shortcuts-title" title="Keyboard shortcuts" text="Everything can be done from the keyboard." />
        <table class="data-table">
          <thead>
            <tr>
              <th scope="col">Keys</th>
              <th scope="col">What they do</th>
            </tr>
          </thead>
          <tbody>
            {SHORTCUTS.map(({ keys, does }) => (
              <tr key={keys}>
                <td>
                  <kbd>{keys}</kbd>
                </td>
                <td>{does}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </section>
    </div>
  );
}
