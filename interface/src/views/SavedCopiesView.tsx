/** Saved Copies: the copies cleanups kept before changing or deleting content. */
export function SavedCopiesView() {
  return (
    <div class="page">
      <section class="panel panel--page" aria-labelledby="saved-copies-title">
        <header class="panel-header">
          <div>
            <h1 id="saved-copies-title" class="panel-title">
              Saved copies
            </h1>
            <p class="panel-text">Everything Veldane saved before changing or deleting content.</p>
          </div>
        </header>
      </section>
    </div>
  );
}
