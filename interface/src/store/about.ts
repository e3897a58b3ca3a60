/** The About view's facts from the shell, asked for when the view opens. */
import { signal } from '@preact/signals';
import type { AboutFacts, Desktop } from '../service/desktop';

export type About = ReturnType<typeof createAbout>;

export function createAbout({ desktop }: { desktop: Desktop }) {
  const facts = signal<AboutFacts | null>(null);
  /** Why the data folder did not open, until the next try. */
  const folderFailure = signal<string | null>(null);
  return {
    facts,
    folderFailure,
    async load(): Promise<void> {
      facts.value = await desktop.about();
    },
    async openDataFolder(): Promise<void> {
      folderFailure.value = await desktop.openDataFolder();
    },
  };
}
