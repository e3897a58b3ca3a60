#include "single_instance.h"

#include <gio/gio.h>

namespace veldane::platform::gtk {

SingleInstance::SingleInstance(const std::string& app_id, const std::string& key) {
    if (g_application_id_is_valid(app_id.c_str())) {
        application_ = g_application_new(app_id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
        // Without a session bus registration still succeeds, as the only instance it knows of.
        if (g_application_register(application_, nullptr, nullptr) && g_application_get_is_remote(application_)) {
            g_application_activate(application_);
            if (GDBusConnection* bus = g_application_get_dbus_connection(application_))
                g_dbus_connection_flush_sync(bus, nullptr, nullptr);
            elsewhere_ = true;
            return;
        }
        g_signal_connect(application_, "activate", G_CALLBACK(activated), this);
    }
    lock_ = std::make_unique<InstanceLock>(app_id + "-" + key);
    elsewhere_ = lock_->state() == InstanceLock::State::HeldElsewhere;
}

SingleInstance::~SingleInstance() {
    if (!application_) return;
    g_signal_handlers_disconnect_by_data(application_, this);
    g_object_unref(application_);
}

void SingleInstance::on_activate(std::function<void()> activate) { activate_ = std::move(activate); }

void SingleInstance::activated(GApplication*, void* data) {
    auto* self = static_cast<SingleInstance*>(data);
    if (self->activate_) self->activate_();
}

}  // namespace veldane::platform::gtk
