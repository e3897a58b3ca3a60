/*
 * Carries one web view download from its start to a single call of the caller's callback. A
 * heap-allocated record travels as user data through the WebKit and GTK signals: the destination
 * question opens a save dialog, its answer either sets the destination or cancels the download,
 * and WebKit's finished or failed signal then leads to finish, which frees the record.
 */
#include "download_dialog.h"

#include <memory>
#include <string>

namespace veldane::platform::gtk {

namespace {

// One download and its dialog, alive from the start until WebKit says it ended.
struct SavedDownload {
    // Owned: the reference from webkit_web_view_download_uri, released in finish.
    WebKitDownload* download = nullptr;
    GtkWindow* parent = nullptr;
    GtkFileChooserNative* chooser = nullptr;
    DownloadDone done;
    // Set once a file is accepted; it tells a dismissed dialog from a download cancelled later on.
    bool chosen = false;
};

// WebKit emits finished after failed as well, so the handlers are disconnected before the record
// is deleted. done is moved out first and called last, when nothing here needs the record any
// more.
void finish(SavedDownload* saved, Result<std::optional<std::filesystem::path>> outcome) {
    auto done = std::move(saved->done);
    g_signal_handlers_disconnect_by_data(saved->download, saved);
    // The dialog may be the one whose answer ended the download: it goes once its signal is over.
    if (saved->chooser)
        g_idle_add(
            [](gpointer chooser) -> gboolean {
                g_object_unref(chooser);
                return G_SOURCE_REMOVE;
            },
            saved->chooser);
    g_object_unref(saved->download);
    delete saved;
    if (done) done(std::move(outcome));
}

void on_chosen(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* saved = static_cast<SavedDownload*>(data);
    if (response != GTK_RESPONSE_ACCEPT) {
        // Heard as a failure with the cancelled code, which finishes it as no file chosen.
        webkit_download_cancel(saved->download);
        return;
    }
    gchar* uri = gtk_file_chooser_get_uri(GTK_FILE_CHOOSER(dialog));
    saved->chosen = true;
    // The chooser asked before replacing a file.
    webkit_download_set_allow_overwrite(saved->download, TRUE);
    webkit_download_set_destination(saved->download, uri);
    g_free(uri);
}

// Returning TRUE without a destination makes WebKit hold the download until on_chosen sets one or
// cancels.
gboolean on_decide_destination(WebKitDownload*, gchar* suggested_name, gpointer data) {
    auto* saved = static_cast<SavedDownload*>(data);
    saved->chooser = gtk_file_chooser_native_new("Export saved copies", saved->parent, GTK_FILE_CHOOSER_ACTION_SAVE,
                                                 "_Save", "_Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(saved->chooser);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD))
        gtk_file_chooser_set_current_folder(chooser, downloads);
    gtk_file_chooser_set_current_name(chooser, suggested_name);
    g_signal_connect(saved->chooser, "response", G_CALLBACK(on_chosen), saved);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(saved->chooser), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(saved->chooser));
    // Answered by the dialog, later.
    return TRUE;
}

void on_finished(WebKitDownload* download, gpointer data) {
    auto* saved = static_cast<SavedDownload*>(data);
    const char* destination = webkit_download_get_destination(download);
    gchar* path = destination ? g_filename_from_uri(destination, nullptr, nullptr) : nullptr;
    std::optional<std::filesystem::path> written;
    if (path) written = std::filesystem::path(path);
    g_free(path);
    if (!written) {
        finish(saved, Failure{"Veldane could not tell where the file was saved."});
        return;
    }
    finish(saved, written);
}

void on_failed(WebKitDownload*, GError* error, gpointer data) {
    auto* saved = static_cast<SavedDownload*>(data);
    // Pressing Cancel arrives here with chosen still false and yields an empty optional, not an
    // error. The same code after a file was accepted is reported as a failure.
    if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER) && !saved->chosen) {
        finish(saved, std::optional<std::filesystem::path>{});
        return;
    }
    finish(saved, Failure{std::string("Veldane could not save the file: ") + (error ? error->message : "unknown error") + "."});
}

}  // namespace

void download_to_chosen_file(WebKitWebView* view, GtkWindow* parent, const std::string& url, DownloadDone done) {
    auto* saved = new SavedDownload{.download = webkit_web_view_download_uri(view, url.c_str()), .parent = parent, .done = std::move(done)};
    // The download's signals come from the main loop, so handlers connected right after the start
    // miss none.
    g_signal_connect(saved->download, "decide-destination", G_CALLBACK(on_decide_destination), saved);
    g_signal_connect(saved->download, "finished", G_CALLBACK(on_finished), saved);
    g_signal_connect(saved->download, "failed", G_CALLBACK(on_failed), saved);
}

}  // namespace veldane::platform::gtk
