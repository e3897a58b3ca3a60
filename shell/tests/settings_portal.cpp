/*
 * Starts a private message bus and answers on it as the desktop portal, from a thread that runs
 * its own GLib loop. The constructor brings up bus, thread and connection and registers the three
 * interfaces; clients find them under the portal's name only after offer(). Work on the connection
 * and the color scheme goes through on_portal_thread(), which blocks the caller until the loop has
 * done it. The save folder and the record of dialogs are shared with the test's thread directly,
 * so a mutex guards them.
 */
#include "settings_portal.h"

#include <gio/gio.h>

#include <cstdlib>
#include <future>
#include <stdexcept>
#include <utility>
#include <vector>

namespace veldane::testing {

namespace {

// The order of the interfaces matters: the constructor registers them by index, 0 for Settings, 1
// for FileChooser and 2 for ProxyResolver. GDBus checks incoming calls against these signatures,
// so the handlers can unpack their parameters without checking types.
constexpr const char* PORTAL_XML = R"XML(
<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="ReadOne">
      <arg type="s" name="namespace" direction="in"/><arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <signal name="SettingChanged">
      <arg type="s" name="namespace"/><arg type="s" name="key"/><arg type="v" name="value"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.FileChooser">
    <method name="SaveFile">
      <arg type="s" name="parent_window" direction="in"/><arg type="s" name="title" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/><arg type="o" name="handle" direction="out"/>
    </method>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.ProxyResolver">
    <method name="Lookup">
      <arg type="s" name="uri" direction="in"/><arg type="as" name="proxies" direction="out"/>
    </method>
    <property name="version" type="u" access="read"/>
  </interface>
</node>)XML";

// Each interface's version property.
template <std::uint32_t Version>
GVariant* version_of(GDBusConnection*, const char*, const char*, const char*, const char*, GError**, void*) {
    return g_variant_new_uint32(Version);
}

// Where the portal answers a request: the caller's unique name and its token, as GTK expects.
std::string request_path(const char* sender, const char* token) {
    // Sender ":1.42" with token "t7" gives a path ending in "/request/1_42/t7". An object path may
    // hold neither a colon nor a dot, and the caller works out the same path by itself to listen
    // there.
    std::string name = sender[0] == ':' ? sender + 1 : sender;
    for (char& c : name) if (c == '.') c = '_';
    return std::string("/org/freedesktop/portal/desktop/request/") + name + "/" + token;
}

// GTestDBus unsets the session bus and the display of this process (and sets its own bus);
// the test's own stay.
class KeptEnvironment {
public:
    // Records only the variables that are set; one that is missing here is left unset again by the
    // destructor.
    KeptEnvironment() {
        for (const char* name : NAMES)
            if (const char* value = std::getenv(name)) kept_.emplace_back(name, value);
    }
    ~KeptEnvironment() {
        // All names are cleared first, so a variable that was unset before does not keep a value
        // given to it meanwhile.
        for (const char* name : NAMES) ::unsetenv(name);
        for (const auto& [name, value] : kept_) ::setenv(name.c_str(), value.c_str(), 1);
    }

private:
    static constexpr const char* NAMES[] = {"DBUS_SESSION_BUS_ADDRESS", "DBUS_STARTER_ADDRESS",
                                            "DBUS_STARTER_BUS_TYPE", "DISPLAY", "XDG_RUNTIME_DIR"};
    std::vector<std::pair<std::string, std::string>> kept_;
};

}  // namespace

SettingsPortal::SettingsPortal() {
    {
        // The guard ends with this block, before the portal's thread starts. From then on the
        // private bus is known only through address_, not through the environment.
        KeptEnvironment kept;
        bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
        g_test_dbus_up(bus_);
        address_ = g_test_dbus_get_bus_address(bus_);
    }
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    // GDBus runs an object's handlers in the context that was thread-default when the object was
    // registered. Pushing context_ here, and registering from this thread below, makes the method
    // calls arrive in this loop.
    thread_ = std::thread([this] {
        g_main_context_push_thread_default(context_);
        g_main_loop_run(loop_);
        g_main_context_pop_thread_default(context_);
    });
    on_portal_thread([this] {
        GError* error = nullptr;
        // Connects by address, since the shared session connection of the process would lead to
        // the test's own bus. The message bus flag makes the connection introduce itself and
        // receive a unique name, without which it could not request the portal's name later.
        connection_ = g_dbus_connection_new_for_address_sync(
            address_.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (!connection_) throw std::runtime_error(error->message);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(PORTAL_XML, nullptr);
        static const GDBusInterfaceVTable vtable = {
            [](GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* parameters,
               GDBusMethodInvocation* invocation, void* data) {
                const char* space = nullptr;
                const char* key = nullptr;
                // The "&s" format borrows the strings from the parameters, so they are not freed
                // here.
                g_variant_get(parameters, "(&s&s)", &space, &key);
                const auto& value = static_cast<SettingsPortal*>(data)->color_scheme_;
                // An empty color_scheme_ gives the same error as an unknown key, which is how
                // offer() without a value plays a desktop that lacks the setting.
                if (g_strcmp0(method, "ReadOne") != 0 || g_strcmp0(space, "org.freedesktop.appearance") != 0 ||
                    g_strcmp0(key, "color-scheme") != 0 || !value) {
                    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound",
                                                               "Requested setting not found");
                    return;
                }
                // A D-Bus reply is a tuple, so the value 1 goes out as one variant inside it,
                // (<uint32 1>), matching the single out argument of ReadOne.
                g_dbus_method_invocation_return_value(invocation,
                                                      g_variant_new("(v)", g_variant_new_uint32(*value)));
            },
            version_of<2>,
            nullptr,
            {}};
        g_dbus_connection_register_object(connection_, "/org/freedesktop/portal/desktop", node->interfaces[0],
                                          &vtable, this, nullptr, nullptr);
        static const GDBusInterfaceVTable file_chooser = {
            [](GDBusConnection* connection, const char* sender, const char*, const char*, const char*,
               GVariant* parameters, GDBusMethodInvocation* invocation, void* data) {
                auto* portal = static_cast<SettingsPortal*>(data);
                const char* title = nullptr;
                GVariant* options = nullptr;
                g_variant_get(parameters, "(&s&s@a{sv})", nullptr, &title, &options);
                // g_variant_lookup leaves its target untouched when the key is missing or has
                // another type, so these defaults then stand.
                const char* token = "veldane";
                const char* name = "";
                g_variant_lookup(options, "handle_token", "&s", &token);
                g_variant_lookup(options, "current_name", "&s", &name);
                std::optional<std::filesystem::path> folder;
                {
                    // Recording the request and reading the folder happen under one lock, as the
                    // test's thread may call answer_saves_in() or saves_asked() meanwhile. A
                    // cancelled dialog is recorded as well.
                    std::lock_guard lock(portal->saves_mutex_);
                    portal->saves_.push_back({title, name});
                    folder = portal->save_folder_;
                }
                g_variant_unref(options);
                const std::string handle = request_path(sender, token);
                // The handle is returned before the Response signal goes out. Both travel on one
                // connection, which keeps their order, so the caller has its request path before
                // the answer to it.
                g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", handle.c_str()));
                // As the real portal answers, a cancelled dialog too: GTK reads "uris" unchecked.
                gchar* uri = folder ? g_filename_to_uri((*folder / name).c_str(), nullptr, nullptr) : nullptr;
                // For a cancelled dialog uri is null and ends the array at once, so "uris" is
                // present but empty.
                const gchar* uris[] = {uri, nullptr};
                GVariantBuilder results;
                g_variant_builder_init(&results, G_VARIANT_TYPE("a{sv}"));
                g_variant_builder_add(&results, "{sv}", "uris", g_variant_new_strv(uris, -1));
                g_free(uri);
                g_dbus_connection_emit_signal(connection, sender, handle.c_str(), "org.freedesktop.portal.Request",
                                              "Response", g_variant_new("(ua{sv})", folder ? 0u : 1u, &results),
                                              nullptr);
            },
            version_of<3>,
            nullptr,
            {}};
        g_dbus_connection_register_object(connection_, "/org/freedesktop/portal/desktop", node->interfaces[1],
                                          &file_chooser, this, nullptr, nullptr);
        // With portals in use, GLib asks this one how the web view reaches its service: directly.
        static const GDBusInterfaceVTable proxy_resolver = {
            [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
               GDBusMethodInvocation* invocation, void*) {
                const gchar* direct[] = {"direct://", nullptr};
                g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", direct));
            },
            version_of<1>,
            nullptr,
            {}};
        g_dbus_connection_register_object(connection_, "/org/freedesktop/portal/desktop", node->interfaces[2],
                                          &proxy_resolver, nullptr, nullptr, nullptr);
        // Each registration holds its own reference to its interface description, so the parsed
        // node can be released.
        g_dbus_node_info_unref(node);
    });
}

// The order matters: the connection is closed while the loop still runs, the loop is told to quit
// before the join, and loop and context are released only after the thread has left them.
SettingsPortal::~SettingsPortal() {
    on_portal_thread([this] {
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
    });
    g_main_loop_quit(loop_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
    // Taking the bus down changes the environment again, so this guard lives to the end of the
    // destructor and restores it last.
    KeptEnvironment kept;
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
}

// The value is set before the name is requested, so a client that sees the portal appear already
// reads it. A repeated offer() also works, because asking for a name one already owns is no D-Bus
// error; it changes the value without a signal.
void SettingsPortal::offer(std::optional<std::uint32_t> color_scheme) {
    on_portal_thread([this, color_scheme] {
        color_scheme_ = color_scheme;
        GVariant* owned = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.freedesktop.portal.Desktop", 0u), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        // Thrown on the portal's thread, this reaches the test through the future in
        // on_portal_thread().
        if (!owned) throw std::runtime_error("the stand-in portal could not take its name");
        g_variant_unref(owned);
    });
}

// The value is stored before the signal, so a client that reads it again on SettingChanged gets
// the new one. The flush means the signal has left this process on return, not that a client has
// handled it.
void SettingsPortal::change(std::uint32_t color_scheme) {
    on_portal_thread([this, color_scheme] {
        color_scheme_ = color_scheme;
        g_dbus_connection_emit_signal(connection_, nullptr, "/org/freedesktop/portal/desktop",
                                      "org.freedesktop.portal.Settings", "SettingChanged",
                                      g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme",
                                                    g_variant_new_uint32(color_scheme)),
                                      nullptr);
        g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
    });
}

// A dialog already being answered keeps the folder it copied under the lock; the new one holds for
// the dialogs after it.
void SettingsPortal::answer_saves_in(std::optional<std::filesystem::path> folder) {
    std::lock_guard lock(saves_mutex_);
    save_folder_ = std::move(folder);
}

std::vector<SettingsPortal::SaveAsked> SettingsPortal::saves_asked() const {
    // Returns a copy made under the lock, so the caller can go through it while further dialogs
    // are recorded.
    std::lock_guard lock(saves_mutex_);
    return saves_;
}

// Queues the task as an idle source and waits for it, so a call made before the loop is running
// simply waits for the loop to start. Calling it from the portal's own thread would block forever,
// as the loop could not reach the source.
template <class Task>
void SettingsPortal::on_portal_thread(Task task) {
    std::packaged_task<void()> job(std::move(task));
    auto done = job.get_future();
    // A source of the portal's context runs in its thread, never in the caller's.
    GSource* source = g_idle_source_new();
    g_source_set_callback(
        source,
        [](void* data) -> gboolean {
            (*static_cast<std::packaged_task<void()>*>(data))();
            // The source must run only once: calling a packaged_task a second time throws.
            return G_SOURCE_REMOVE;
        },
        &job, nullptr);
    g_source_attach(source, context_);
    g_source_unref(source);
    // Also rethrows in the caller whatever the task threw.
    done.get();
}

}  // namespace veldane::testing
