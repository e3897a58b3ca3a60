/**
 * The Saved Copies page: its search, filters and order, the page of copies the service answers
 * for them, the copy opened, forgetting copies and how long they are kept.
 */
import { batch, computed, effect, signal, untracked } from '@preact/signals';
import type { ApiClient } from '../service/api';
import { errorText } from '../service/request';
import { NO_COPY_FILTERS, type CopyFilters, type CopyPage, type ExportFormat, type KeepCopiesDays } from '../service/savedCopies';
import type { ArchiveRecord } from '../core/types';
import { copyFailureTexts, downloadingText, exportFailedText, forgottenByKeepText, PUT_BACK_FAILED_TEXT, savedExportText } from '../words/savedCopies';
import type { ActivityLog } from './activityLog';
import type { LocalHistory } from './localHistory';
import type { Navigation } from './navigation';
import type { PageEffects } from './appEnvironment';
import type { TimerSet } from './timerSet';

export const COPIES_PER_PAGE = 50;
/** Typing waits this long for the next key before the service is asked. */
export const SEARCH_DELAY_MS = 250;

interface SavedCopiesDeps {
  api: ApiClient;
  timers: TimerSet;
  log: ActivityLog;
  navigation: Navigation;
  history: LocalHistory;
  page: Pick<PageEffects, 'copyText' | 'download'>;
}

export type SavedCopiesStore = ReturnType<typeof createSavedCopies>;

export function createSavedCopies({ api, timers, log, navigation, history, page }: SavedCopiesDeps) {
  const filters = signal<CopyFilters>(NO_COPY_FILTERS);
  /** The search as typed; it reaches the filters once typing pauses. */
  const typed = signal('');
  const offset = signal(0);
  const shown = signal<CopyPage | null>(null);
  const loadFailed = signal(false);
  const opened = signal<ArchiveRecord | null>(null);
  /** What the last action on a copy said: copied, forgotten, or why not. */
  const notice = signal<string | null>(null);
  const keepDays = signal<KeepCopiesDays>(null);
  const keepFailure = signal<string | null>(null);
  const exporting = signal(false);
  const puttingBack = signal(false);
  /** What the last export said: where it went, or why it did not. */
  const exportNotice = signal<{ text: string; failed: boolean } | null>(null);
  let asked = 0;
  let cancelSearch = () => {};

  async function load(): Promise<void> {
    const ask = ++asked;
    const wanted = { filters: filters.value, offset: offset.value };
    try {
      const page = await api.fetchSavedCopies(wanted.filters, wanted.offset, COPIES_PER_PAGE);
      if (ask !== asked) return;
      batch(() => {
        shown.value = page;
        loadFailed.value = false;
      });
    } catch {
      // What an earlier answer brought stays, marked as not updated.
      if (ask === asked) loadFailed.value = true;
    }
  }

  function setFilters(change: Partial<CopyFilters>): void {
    batch(() => {
      filters.value = { ...filters.value, ...change };
      offset.value = 0;
    });
  }

  async function loadKeepDays(): Promise<void> {
    try {
      keepDays.value = await api.fetchKeepCopiesDays();
    } catch {
      // The choice shows its default; changing it says what went wrong.
    }
  }

  const isShown = computed(() => navigation.activeView.value === 'archive');

  return {
    filters,
    typed,
    offset,
    shown,
    outOfDate: computed(() => loadFailed.value || history.outOfDate.value),
    loadFailed,
    opened,
    notice,
    keepDays,
    keepFailure,
    exporting,
    exportNotice,
    puttingBack,
    /** Any filter besides the search narrows the table. */
    filtered: computed(() => {
      const { action, from, to } = filters.value;
      return action !== 'all' || from !== '' || to !== '';
    }),
    /**
     * While the page is shown: it starts with an empty search each time, and asks the service
     * again when the filters or the page change, a run adds copies, or the service answers again.
     */
    watch(): () => void {
      return effect(() => {
        if (!isShown.value) return;
        untracked(() => {
          batch(() => {
            typed.value = '';
            filters.value = { ...filters.value, q: '' };
            offset.value = 0;
            notice.value = null;
          });
          void loadKeepDays();
        });
        const stop = effect(() => {
          void filters.value;
          void offset.value;
          void history.copiesChanged.value;
          // A service that answers again brings what failed meanwhile.
          void history.outOfDate.value;
          untracked(() => void load());
        });
        return () => {
          stop();
          cancelSearch();
        };
      });
    },
    search(text: string): void {
      typed.value = text;
      cancelSearch();
      cancelSearch = timers.after(SEARCH_DELAY_MS, () => setFilters({ q: text }));
    },
    setFilters,
    nextPage(): void {
      const page = shown.value;
      if (page && offset.value + COPIES_PER_PAGE < page.total) offset.value += COPIES_PER_PAGE;
    },
    previousPage(): void {
      offset.value = Math.max(0, offset.value - COPIES_PER_PAGE);
    },
    open(record: ArchiveRecord): void {
      batch(() => {
        opened.value = record;
        notice.value = null;
      });
    },
    close(): void {
      opened.value = null;
    },
    /** In the window the shell opens the link in the system's browser; a browser follows it itself. */
    linksOpenOutside: api.inWindow,
    async openOnReddit(url: string): Promise<void> {
      try {
        await api.openExternalLink(url);
      } catch (failure) {
        notice.value = errorText(failure, copyFailureTexts.notOpened);
      }
    },
    async copyText(text: string): Promise<void> {
      try {
        await page.copyText(text);
        notice.value = copyFailureTexts.copied;
      } catch {
        notice.value = copyFailureTexts.notCopied;
      }
    },
    /** Writes the copy's text back over the replacement on Reddit; the panel says how it went. */
    async putTextBack(record: ArchiveRecord): Promise<void> {
      if (puttingBack.value) return;
      batch(() => {
        puttingBack.value = true;
        notice.value = null;
      });
      try {
        const message = await api.putTextBack(record.item.remoteId);
        notice.value = message;
        log.add('success', message);
      } catch (failure) {
        notice.value = errorText(failure, PUT_BACK_FAILED_TEXT);
      } finally {
        puttingBack.value = false;
      }
    },
    /** Removes the opened copy from the history; the panel closes once it is gone. */
    async forget(record: ArchiveRecord): Promise<boolean> {
      try {
        await api.forgetSavedCopy(record.id);
      } catch (failure) {
        notice.value = errorText(failure, copyFailureTexts.notForgotten);
        return false;
      }
      log.add('info', 'A saved copy was forgotten.');
      batch(() => {
        opened.value = null;
        notice.value = copyFailureTexts.forgotten;
      });
      await load();
      return true;
    },
    /** The copies the filters show, in one format: through the shell's Save dialog in the window, else as a download. */
    async exportCopies(format: ExportFormat): Promise<void> {
      if (exporting.value) return;
      batch(() => {
        exporting.value = true;
        exportNotice.value = null;
      });
      try {
        const made = await api.makeCopiesExport(format, filters.value);
        if (!api.inWindow) {
          page.download(made.url, made.fileName);
          exportNotice.value = { text: downloadingText(made.count, made.fileName), failed: false };
          return;
        }
        const saved = await api.saveInWindow(made.url);
        if (saved.saved) {
          exportNotice.value = { text: savedExportText(made.count, saved.path), failed: false };
          log.add('success', savedExportText(made.count, saved.path));
        }
      } catch (failure) {
        const text = exportFailedText(errorText(failure));
        exportNotice.value = { text, failed: true };
        log.add('error', text);
      } finally {
        exporting.value = false;
      }
    },
    async setKeepDays(days: KeepCopiesDays): Promise<void> {
      const was = keepDays.value;
      batch(() => {
        keepDays.value = days;
        keepFailure.value = null;
      });
      try {
        const forgotten = await api.putKeepCopiesDays(days);
        if (forgotten > 0) notice.value = forgottenByKeepText(forgotten);
        await load();
      } catch (failure) {
        batch(() => {
          keepDays.value = was;
          keepFailure.value = errorText(failure, copyFailureTexts.keepNotSaved);
        });
      }
    },
  };
}
