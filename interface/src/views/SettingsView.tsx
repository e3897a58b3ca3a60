/** Settings: the safety principles, stated; nothing here can be changed. */
import { Gauge, History, ListChecks, LockKeyhole, type LucideIcon } from 'lucide-preact';
import { PanelHeader } from './parts';

const settingsRows: readonly { icon: LucideIcon; title: string; text: string }[] = [
  { icon: LockKeyhole, title: 'Account tokens', text: 'Connected account tokens should stay server-side or in an encrypted local vault.' },
  { icon: Gauge, title: 'Request limits', text: 'Veldane tracks service limits and slows down when needed.' },
  { icon: History, title: 'Activity history', text: 'Runs add to the log instead of overwriting what happened before.' },
  { icon: ListChecks, title: 'Connection policy', text: 'Official APIs first. Risky account automation stays out of the default path.' },
];

export function SettingsView() {
  return (
    <div class="page">
      <section class="panel" aria-labelledby="settings-title">
        <PanelHeader
          titleId="settings-title"
          level="h1"
          title="Settings"
          text="Early settings focus on safety and portability rather than lock-in."
        />
        <ul class="settings-rows" role="list">
          {settingsRows.map(({ icon: Icon, title, text }) => (
            <li key={title} class="settings-row">
              <Icon size={19} />
              <span>
                <strong>{title}</strong>
                <span class="settings-row-text">{text}</span>
              </span>
            </li>
          ))}
        </ul>
      </section>
    </div>
  );
}
