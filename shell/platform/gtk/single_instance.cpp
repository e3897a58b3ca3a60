/*
 * Decides at construction whether this process is the running instance, first through GApplication
 * on the session bus and then through the file lock. A later run passes on an activation request
 * and sets elsewhere_; the running one keeps the lock and listens on a socket. Bus activations and
 * socket connections both end in activated(), and notification clicks in view_asked(). GLib hands
 * these static handlers a raw this pointer, so the destructor disconnects them before it drops the
 * objects.
 */
#include "single_instance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>

namespace veldane::platform::gtk {

namespace {

// Only the last extension changes: "demo.app-k-4026531840.lock" gives
// "demo.app-k-4026531840.sock". Both runs derive the name from the same lock path, which is how
// they meet.
std::filesystem::path socket_beside(const std::filesystem::path& lock) {
    return std::filesystem::path(lock).replace_extension(".sock");
}

// The connection itself is the request; nothing is said on it.
void ask_running_instance(const std::filesystem::path& socket) {
    // Errors are ignored: if nobody accepts, the constructor still reports the instance as running
    // elsewhere.
    GSocketClient* client = g_socket_client_new();
    GSocketAddress* address = g_unix_socket_address_new(socket.c_str());
    if (GSocketConnection* connection =
            g_socket_client_connect(client, G_SOCKET_CONNECTABLE(address), nullptr, nullptr)) {
        g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
        g_object_unref(connection);
    }
    g_object_unref(address);
    g_object_unref(client);
}

}  // namespace

SingleInstance::SingleInstance(const std::string& app_id, const std::string& key) {
    // An id GApplication would not accept leaves application_ null, and the lock alone decides.
    if (g_application_id_is_valid(app_id.c_str())) {
        application_ = g_application_new(app_id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
        // Without a session bus registration still succeeds, as the only instance it knows of.
        if (g_application_register(application_, nullptr, nullptr) && g_application_get_is_remote(application_)) {
            // Activation is only queued for sending, and this process is about to end, so the
            // flush pushes it out first. Returning here leaves lock_ null.
            g_application_activate(application_);
            if (GDBusConnection* bus = g_application_get_dbus_connection(application_))
                g_dbus_connection_flush_sync(bus, nullptr, nullptr);
            elsewhere_ = true;
            return;
        }
        g_signal_connect(application_, "activate", G_CALLBACK(activated), this);
        // notify() refers to this action as "app.show-view" with a string target; name and
        // parameter type must match there.
        GSimpleAction* show_view = g_simple_action_new("show-view", G_VARIANT_TYPE_STRING);
        g_signal_connect(show_view, "activate", G_CALLBACK(view_asked), this);
        g_action_map_add_action(G_ACTION_MAP(application_), G_ACTION(show_view));
        g_object_unref(show_view);
    }
    // Taken even by the first run on the bus, since a run without that bus may already hold it.
    lock_ = std::make_unique<InstanceLock>(app_id + "-" + key);
    switch (lock_->state()) {
        case InstanceLock::State::Held: listen(socket_beside(lock_->path())); break;
        case InstanceLock::State::HeldElsewhere:
            ask_running_instance(socket_beside(lock_->path()));
            elsewhere_ = true;
            break;
        case InstanceLock::State::Unavailable: break;
    }
}

void SingleInstance::listen(const std::filesystem::path& socket) {
    // The lock is this run's, so a socket left there is a dead run's.
    ::unlink(socket.c_str());
    GSocketAddress* address = g_unix_socket_address_new(socket.c_str());
    service_ = g_socket_service_new();
    // When binding fails the service is never started, but service_ stays set and the destructor
    // cleans it up.
    if (g_socket_listener_add_address(G_SOCKET_LISTENER(service_), address, G_SOCKET_TYPE_STREAM,
                                      G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, nullptr)) {
        ::chmod(socket.c_str(), 0600);
        g_signal_connect(service_, "incoming", G_CALLBACK(incoming), this);
        g_socket_service_start(service_);
    }
    g_object_unref(address);
}

// The members are destroyed after this body, so the lock is still held while the socket file is
// unlinked; a successor's new socket cannot be removed by mistake. service_ exists only where the
// lock was taken.
SingleInstance::~SingleInstance() {
    if (service_) {
        g_signal_handlers_disconnect_by_data(service_, this);
        g_socket_service_stop(service_);
        g_socket_listener_close(G_SOCKET_LISTENER(service_));
        g_object_unref(service_);
        if (lock_) ::unlink(socket_beside(lock_->path()).c_str());
    }
    if (application_) {
        g_signal_handlers_disconnect_by_data(application_, this);
        g_object_unref(application_);
    }
}

void SingleInstance::on_activate(std::function<void()> activate) { activate_ = std::move(activate); }

// Registration can succeed without a bus, so a non-null application_ is not enough; the connection
// is checked too.
bool SingleInstance::can_notify() const { return application_ && g_application_get_dbus_connection(application_); }

void SingleInstance::notify(const Notification& notification) {
    if (!can_notify()) return;
    GNotification* shown = g_notification_new(notification.title.c_str());
    g_notification_set_body(shown, notification.body.c_str());
    // The view travels as the action's target and comes back through view_asked() when the
    // notification is clicked.
    g_notification_set_default_action_and_target(shown, "app.show-view", "s", notification.view.c_str());
    // One at a time: a later run's word replaces an earlier one still shown.
    g_application_send_notification(application_, "run", shown);
    g_object_unref(shown);
}

void SingleInstance::on_show_view(std::function<void(const std::string&)> show_view) { show_view_ = std::move(show_view); }

void SingleInstance::view_asked(GSimpleAction*, GVariant* view, void* data) {
    auto* self = static_cast<SingleInstance*>(data);
    // The borrowed string becomes a temporary std::string for the call, so a callback that needs
    // the view later must copy it.
    if (self->show_view_ && view) self->show_view_(g_variant_get_string(view, nullptr));
}

// A request that arrives before on_activate() has set a callback is dropped.
void SingleInstance::activated(GApplication*, void* data) {
    auto* self = static_cast<SingleInstance*>(data);
    if (self->activate_) self->activate_();
}

int SingleInstance::incoming(GSocketService*, GSocketConnection*, GObject*, void* data) {
    // Null is fine for the application because activated() uses only data.
    activated(nullptr, data);
    return FALSE;  // the connection closes
}

}  // namespace veldane::platform::gtk
