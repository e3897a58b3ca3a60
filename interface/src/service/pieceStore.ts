/**
 * Where the paused run's pieces live: three append-only lists, changed only in whole
 * transactions. IndexedDB in the page; a memory copy with the same behaviour for tests.
 */

export type PieceList = 'heads' | 'steps' | 'copies';
export const PIECE_LISTS: readonly PieceList[] = ['heads', 'steps', 'copies'];

export type StoredLists = Record<PieceList, unknown[]>;

/** One transaction: the named lists are emptied, then the pieces are added in order. */
export interface PieceChange {
  empty: PieceList[];
  add: { list: PieceList; piece: unknown }[];
}

export interface PieceStore {
  /** Every list in the order its pieces were added. */
  readAll(): Promise<StoredLists>;
  commit(change: PieceChange): Promise<void>;
}

export const PIECE_DATABASE = 'veldane.pausedRun';

/** Copies each piece as IndexedDB's structured clone would, so tests cannot share objects with it. */
export function memoryPieceStore(): PieceStore & { lists: StoredLists } {
  const lists: StoredLists = { heads: [], steps: [], copies: [] };
  return {
    lists,
    readAll: async () => ({ heads: structuredClone(lists.heads), steps: structuredClone(lists.steps), copies: structuredClone(lists.copies) }),
    async commit({ empty, add }) {
      const cloned = add.map(({ list, piece }) => ({ list, piece: structuredClone(piece) }));
      for (const list of empty) lists[list] = [];
      for (const { list, piece } of cloned) lists[list].push(piece);
    },
  };
}

function settled<T>(request: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error ?? new Error('IndexedDB refused the request.'));
  });
}

function finished(transaction: IDBTransaction): Promise<void> {
  return new Promise((resolve, reject) => {
    transaction.oncomplete = () => resolve();
    transaction.onerror = () => reject(transaction.error ?? new Error('IndexedDB refused the write.'));
    transaction.onabort = () => reject(transaction.error ?? new Error('IndexedDB gave up the write.'));
  });
}

/** Keys are added by the database, so a list reads back in the order it was written. */
export function indexedDbPieceStore(factory: () => IDBFactory): PieceStore {
  let opening: Promise<IDBDatabase> | null = null;

  function open(): Promise<IDBDatabase> {
    opening ??= new Promise<IDBDatabase>((resolve, reject) => {
      const request = factory().open(PIECE_DATABASE, 1);
      request.onupgradeneeded = () => {
        for (const list of PIECE_LISTS) request.result.createObjectStore(list, { autoIncrement: true });
      };
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error ?? new Error('IndexedDB could not be opened.'));
      request.onblocked = () => reject(new Error('IndexedDB is held by another window of Veldane.'));
    }).catch((failure: unknown) => {
      opening = null;
      throw failure;
    });
    return opening;
  }

  return {
    async readAll() {
      const transaction = (await open()).transaction([...PIECE_LISTS], 'readonly');
      const [heads, steps, copies] = await Promise.all(PIECE_LISTS.map((list) => settled(transaction.objectStore(list).getAll())));
      return { heads: heads ?? [], steps: steps ?? [], copies: copies ?? [] };
    },
    async commit({ empty, add }) {
      // Only the lists it changes, so an item's step does not wait on the others. Relaxed: done once
      // the system holds it, which an app closed or killed mid-run keeps; only a power cut may not.
      const lists = [...new Set([...empty, ...add.map(({ list }) => list)])];
      if (lists.length === 0) return;
      const transaction = (await open()).transaction(lists, 'readwrite', { durability: 'relaxed' });
      const done = finished(transaction);
      for (const list of empty) transaction.objectStore(list).clear();
      for (const { list, piece } of add) transaction.objectStore(list).add(piece);
      await done;
    },
  };
}
