#include "desktop_stand_ins.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include <future>
#include <stdexcept>

namespace veldane::testing {

namespace {

constexpr const char* BUS_CONFIG = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// GDBus checks incoming arguments against these signatures before on_call runs, so the repliers
// can unpack them without checking types. A signature changed here needs the matching replier
// changed too.
constexpr const char* PORTAL_INHIBIT = R"(<interface name="org.freedesktop.portal.Inhibit">
  <method name="Inhibit"><arg type="s" direction="in"/><arg type="u" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method></interface>)";
constexpr const char* PORTAL_REQUEST = R"(<interface name="org.freedesktop.portal.Request"><method name="Close"/></interface>)";
constexpr const char* LOGIND = R"(<interface name="org.freedesktop.login1.Manager">
  <method name="Inhibit"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="h" direction="out"/></method></interface>)";
constexpr const char* GNOME = R"(<interface name="org.gnome.SessionManager">
  <method name="Inhibit"><arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
    <arg type="u" direction="in"/><arg type="u" direction="out"/></method>
  <method name="Uninhibit"><arg type="u" direction="in"/></method></interface>)";
constexpr const char* NOTIFICATIONS = R"(<interface name="org.freedesktop.Notifications">
  <method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/></method>
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal></interface>)";
constexpr const char* SECRET_SERVICE = R"(<interface name="org.freedesktop.Secret.Service">
  <method name="ReadAlias"><arg type="s" direction="in"/><arg type="o" direction="out"/></method></interface>)";

constexpr const char* PORTAL_PATH = "/org/freedesktop/portal/desktop";
// The three portal interfaces from here on share one object path, and each declares version as its
// only property.
constexpr const char* PORTAL_SETTINGS = R"(<interface name="org.freedesktop.portal.Settings">
  <method name="ReadOne"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
  <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
  <property name="version" type="u" access="read"/></interface>)";
constexpr const char* PORTAL_FILE_CHOOSER = R"(<interface name="org.freedesktop.portal.FileChooser">
  <method name="SaveFile"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/>
    <arg type="o" direction="out"/></method>
  <property name="version" type="u" access="read"/></interface>)";
constexpr const char* PORTAL_PROXY_RESOLVER = R"(<interface name="org.freedesktop.portal.ProxyResolver">
  <method name="Lookup"><arg type="s" direction="in"/><arg type="as" direction="out"/></method>
  <property name="version" type="u" access="read"/></interface>)";

// Where the portal answers a request: the caller's unique name and its token, as GTK expects.
std::string request_path(const std::string& sender, const char* token) {
    // For sender ":1.42" and token "veldane" this gives
    // "/org/freedesktop/portal/desktop/request/1_42/veldane". The colon and dots have to go
    // because an object path allows neither.
    std::string name = sender.starts_with(':') ? sender.substr(1) : sender;
    for (char& c : name) if (c == '.') c = '_';
    return std::string(PORTAL_PATH) + "/request/" + name + "/" + token;
}

}  // namespace

// Starts the daemon and waits until it has printed its address, so address() is usable as soon as
// the object exists.
PrivateBus::PrivateBus() {
    write_file(dir_ / "bus.conf", BUS_CONFIG);
    int address_pipe[2];
    // Close-on-exec keeps the pipe's own descriptors out of child processes; the daemon gets the
    // writing end as its standard output only.
    if (::pipe2(address_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // Staying in the foreground keeps the daemon the direct child, so that the destructor can kill
    // and reap it. It prints its address to descriptor 1, which is the pipe.
    auto daemon = spawn({.program = "/usr/bin/dbus-daemon",
                         .args = {"--config-file=" + (dir_ / "bus.conf").string(), "--nofork", "--print-address=1"},
                         .out = Stdio::file(address_pipe[1])});
    ::close(address_pipe[1]);
    // The writing end is closed here by now, whether or not the start worked. Left open, it would
    // keep the read below waiting forever if the daemon died without printing.
    if (!daemon) {
        ::close(address_pipe[0]);
        throw std::runtime_error("dbus-daemon did not start: " + daemon.error());
    }
    daemon_.emplace(std::move(daemon).value());
    // Reading stops at the newline, not at the end of the stream, because the running daemon may
    // keep its output open.
    char c;
    while (::read(address_pipe[0], &c, 1) == 1 && c != '\n') address_ += c;
    ::close(address_pipe[0]);
    if (address_.empty()) throw std::runtime_error("dbus-daemon gave no address");
}

PrivateBus::~PrivateBus() {
    if (daemon_) daemon_->kill_and_reap();
}

// Parses the interfaces on the calling thread, then leaves connecting, registering and serving to
// the new one. A failure on either thread comes out of this constructor as a runtime_error.
StandInService::StandInService(const std::string& address, const std::string& name, std::vector<StandInObject> objects,
                               StandInReplier replier)
    : replier_(std::move(replier)) {
    // Each object's interface, parsed here so that its version is known before any call.
    std::vector<std::pair<std::string, GDBusNodeInfo*>> nodes;
    for (const auto& object : objects) {
        // GLib's parser wants a node as the root, so the single interface element is wrapped in
        // one.
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(("<node>" + object.interface_xml + "</node>").c_str(), nullptr);
        if (!node) {
            for (auto& [path, parsed] : nodes) g_dbus_node_info_unref(parsed);
            throw std::runtime_error("the stand-in's interface at " + object.path + " does not parse");
        }
        // Keyed by interface name and not by path, since several interfaces can sit on one path.
        // The map is complete before the thread starts and is not written again, so it is read
        // without the lock.
        if (object.version != 0) versions_[node->interfaces[0]->name] = object.version;
        nodes.emplace_back(object.path, node);
    }
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    // Carries the thread's outcome back: an empty string for ready, else what went wrong. The
    // promise lives on this constructor's stack, so the thread must not touch it after set_value.
    std::promise<std::string> ready;
    auto started = ready.get_future();
    thread_ = std::thread([this, address, name, nodes = std::move(nodes), &ready] {
        // GDBus delivers calls to the context that is the thread's default when an object is
        // registered. Without this push they would go to the global context, which this thread
        // does not run.
        g_main_context_push_thread_default(context_);
        auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                       G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
        GDBusConnection* bus = g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, nullptr);
        std::string problem = bus ? "" : "the stand-in could not reach its bus";
        // Set before the promise is fulfilled, so emit finds it once the constructor has returned.
        bus_ = bus;
        static const GDBusInterfaceVTable vtable{on_call, on_get_property, nullptr, {}};
        for (const auto& [path, node] : nodes) {
            if (!bus) break;
            if (!g_dbus_connection_register_object(bus, path.c_str(), node->interfaces[0], &vtable, this, nullptr, nullptr))
                problem = "the stand-in could not offer " + path;
        }
        // The name is asked for only after every object is registered; a client that sees the name
        // can then count on the objects being there.
        if (bus && problem.empty()) {
            GVariant* owned = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                          "org.freedesktop.DBus", "RequestName",
                                                          g_variant_new("(su)", name.c_str(), 4u), G_VARIANT_TYPE("(u)"),
                                                          G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
            if (!owned) problem = "the stand-in could not own " + name;
            else g_variant_unref(owned);
        }
        // From here the constructor may return and calls may arrive. They wait in the context
        // until the loop below runs.
        ready.set_value(problem);
        if (problem.empty()) g_main_loop_run(loop_);
        // Reached after a normal quit and after a failed start alike. Closing the connection also
        // makes the bus drop the name.
        if (bus) {
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
        }
        for (const auto& [path, node] : nodes) g_dbus_node_info_unref(node);
        g_main_context_pop_thread_default(context_);
    });
    // On failure the thread never enters its loop and ends by itself. It must be joined before the
    // throw, because destroying a joinable std::thread terminates the program.
    if (auto problem = started.get(); !problem.empty()) {
        thread_.join();
        throw std::runtime_error(problem);
    }
}

StandInService::~StandInService() {
    // The quit is queued on the context instead of being called from here. A direct call could
    // come before g_main_loop_run, which would then mark the loop as running and never stop.
    g_main_context_invoke(context_, [](void* loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
    }, loop_);
    // The thread uses the loop and the context to its very end, so both are released only after
    // the join.
    if (thread_.joinable()) thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
}

void StandInService::emit(const std::string& path, const std::string& interface, const std::string& name, GVariant* args,
                          const std::string& destination) {
    // A floating args is consumed by this call, so callers pass a fresh variant and do not release
    // it.
    g_dbus_connection_emit_signal(bus_, destination.empty() ? nullptr : destination.c_str(), path.c_str(),
                                  interface.c_str(), name.c_str(), args, nullptr);
    // Emitting only queues the message; the flush waits until it has been written out.
    g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
}

std::vector<std::string> StandInService::calls() const {
    // The service's thread may be appending at this moment, so the caller gets a copy made under
    // the lock.
    std::lock_guard lock(mutex_);
    return calls_;
}

// The property's name is ignored because version is the only one declared in these interfaces. An
// interface given no version reads as 0.
GVariant* StandInService::on_get_property(GDBusConnection*, const char*, const char*, const char* interface, const char*,
                                          GError**, void* data) {
    const auto& versions = static_cast<StandInService*>(data)->versions_;
    auto version = versions.find(interface);
    return g_variant_new_uint32(version == versions.end() ? 0 : version->second);
}

// Runs on the service's thread. The call is recorded before it is answered, so a client that has
// its reply will find the call in calls().
void StandInService::on_call(GDBusConnection*, const char* sender, const char*, const char*, const char* method, GVariant* args,
                             GDBusMethodInvocation* invocation, void* data) {
    auto* self = static_cast<StandInService*>(data);
    // Printed without type annotations, which is why the tests read "Uninhibit (7,)" and not
    // "Uninhibit (uint32 7,)".
    gchar* printed = g_variant_print(args, FALSE);
    {
        std::lock_guard lock(self->mutex_);
        self->calls_.push_back(std::string(method) + " " + printed);
    }
    g_free(printed);
    // The lock is already released here, so a slow replier does not hold up a test that reads
    // calls().
    StandInAnswer answer = self->replier_({method, args, sender ? sender : ""});
    // An answer without a reply is a refusal, so a default StandInAnswer{} gives AccessDenied.
    if (!answer.reply) {
        g_dbus_method_invocation_return_dbus_error(invocation, answer.error.c_str(), "refused");
    } else {
        // The invocation and a floating reply are used up here, but the descriptor list is not, so
        // our reference is dropped just below.
        g_dbus_method_invocation_return_value_with_unix_fd_list(invocation, answer.reply, answer.fds);
    }
    if (answer.fds) g_object_unref(answer.fds);
    // Signals sent from here follow the reply on the same connection, so the caller learns its
    // request's handle first.
    if (answer.then) answer.then();
}

StandInDesktop::~StandInDesktop() {
    // Still -1 if logind was never asked for a hold.
    if (logind_end >= 0) ::close(logind_end);
}

// The request object is registered up front at a fixed path, the same one Inhibit answers with, so
// a later Close finds it. Refusing affects Inhibit alone.
void StandInDesktop::add_portal(bool refuses) {
    portal = std::make_unique<StandInService>(
        session.address(), "org.freedesktop.portal.Desktop",
        std::vector<StandInObject>{{PORTAL_PATH, PORTAL_INHIBIT}, {PORTAL_REQUEST_PATH, PORTAL_REQUEST}},
        [refuses](const StandInCall& call) {
            if (call.method == "Close") return StandInAnswer{g_variant_new("()")};
            return refuses ? StandInAnswer{} : StandInAnswer{g_variant_new("(o)", PORTAL_REQUEST_PATH)};
        });
}

// The replier keeps a pointer to this desktop in order to store its end of the pipe, so the
// desktop has to stay where it was built.
void StandInDesktop::add_logind() {
    logind = std::make_unique<StandInService>(
        system.address(), "org.freedesktop.login1", std::vector<StandInObject>{{"/org/freedesktop/login1", LOGIND}},
        [this](const StandInCall&) {
            int ends[2];
            if (::pipe(ends) != 0) return StandInAnswer{};
            logind_end = ends[0];
            GUnixFDList* fds = g_unix_fd_list_new();
            // The list keeps a duplicate of the writing end, so ours is closed at once. When the
            // list is gone too, only the client holds that end, and its closing it is what hangs
            // up logind_end.
            g_unix_fd_list_append(fds, ends[1], nullptr);
            ::close(ends[1]);
            // The 0 is a position in the descriptor list, not a descriptor number.
            return StandInAnswer{g_variant_new("(h)", 0), fds};
        });
}

void StandInDesktop::add_gnome() {
    gnome = std::make_unique<StandInService>(
        session.address(), "org.gnome.SessionManager", std::vector<StandInObject>{{"/org/gnome/SessionManager", GNOME}},
        [](const StandInCall& call) {
            // Inhibit always answers 7, the number the tests expect back in Uninhibit.
            return StandInAnswer{call.method == "Inhibit" ? g_variant_new("(u)", 7u) : g_variant_new("()")};
        });
}

void StandInDesktop::add_notifications() {
    notifications = std::make_unique<StandInService>(
        session.address(), "org.freedesktop.Notifications",
        std::vector<StandInObject>{{"/org/freedesktop/Notifications", NOTIFICATIONS}},
        [](const StandInCall& call) {
            if (call.method == "GetCapabilities") return StandInAnswer{g_variant_new_parsed("(['actions', 'body'],)")};
            // Every notification gets the id 1, which click_notification repeats.
            return StandInAnswer{g_variant_new("(u)", 1u)};
        });
}

void StandInDesktop::add_secret_service(std::optional<std::string> default_collection) {
    secrets = std::make_unique<StandInService>(
        session.address(), "org.freedesktop.secrets",
        std::vector<StandInObject>{{"/org/freedesktop/secrets", SECRET_SERVICE}},
        [default_collection](const StandInCall&) {
            // Naming only the error leaves the reply null, which on_call sends as a refusal.
            if (!default_collection) return StandInAnswer{.error = "org.freedesktop.DBus.Error.Failed"};
            return StandInAnswer{g_variant_new("(o)", default_collection->c_str())};
        });
}

// Needs add_notifications first, since it goes straight through that pointer.
void StandInDesktop::click_notification() {
    // The notification Notify answered with, and its default action.
    notifications->emit("/org/freedesktop/Notifications", "org.freedesktop.Notifications", "ActionInvoked",
                        g_variant_new("(us)", 1u, "default"));
}

bool StandInDesktop::logind_hold_let_go() const {
    // While the hold lasts nothing is written to the pipe, so poll runs out its 200 ms and returns
    // 0. Once the client closes its end, poll returns 1 with POLLHUP. Without any hold given out
    // the result is false.
    pollfd end{logind_end, POLLIN, 0};
    return logind_end >= 0 && ::poll(&end, 1, 200) == 1 && (end.revents & (POLLHUP | POLLIN)) != 0;
}

// The value is stored before the service exists, so even the first read gets it.
void SettingsPortal::offer(std::optional<std::uint32_t> color_scheme) {
    {
        std::lock_guard lock(mutex_);
        color_scheme_ = color_scheme;
    }
    service_ = std::make_unique<StandInService>(
        bus_.address(), "org.freedesktop.portal.Desktop",
        std::vector<StandInObject>{{PORTAL_PATH, PORTAL_SETTINGS, 2}, {PORTAL_PATH, PORTAL_FILE_CHOOSER, 3},
                                   {PORTAL_PATH, PORTAL_PROXY_RESOLVER, 1}},
        [this](const StandInCall& call) { return answer(call); });
}

// Stored before the signal goes out, so a listener that reads the setting again on hearing it gets
// the new value.
void SettingsPortal::change(std::uint32_t color_scheme) {
    if (!service_) throw std::logic_error("a portal that is not offered says nothing");
    {
        std::lock_guard lock(mutex_);
        color_scheme_ = color_scheme;
    }
    service_->emit(PORTAL_PATH, "org.freedesktop.portal.Settings", "SettingChanged",
                   g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(color_scheme)));
}

void SettingsPortal::answer_saves_in(std::optional<std::filesystem::path> folder) {
    std::lock_guard lock(mutex_);
    save_folder_ = std::move(folder);
}

std::vector<SettingsPortal::SaveAsked> SettingsPortal::saves_asked() const {
    std::lock_guard lock(mutex_);
    return saves_;
}

// Runs on the service's thread. ReadOne is the one method left after the two checks, so its two
// strings can be unpacked directly.
StandInAnswer SettingsPortal::answer(const StandInCall& call) {
    if (call.method == "SaveFile") return save(call);
    if (call.method == "Lookup") {
        // The web view reaches its service directly.
        const gchar* direct[] = {"direct://", nullptr};
        return {g_variant_new("(^as)", direct)};
    }
    const char* space = nullptr;
    const char* key = nullptr;
    // Both strings are borrowed from the call's arguments and must not be freed.
    g_variant_get(call.args, "(&s&s)", &space, &key);
    std::lock_guard lock(mutex_);
    // Anything but the color scheme is not found, and so is the color scheme itself when the test
    // offered none.
    if (g_strcmp0(space, "org.freedesktop.appearance") != 0 || g_strcmp0(key, "color-scheme") != 0 || !color_scheme_)
        return {.error = "org.freedesktop.portal.Error.NotFound"};
    return {g_variant_new("(v)", g_variant_new_uint32(*color_scheme_))};
}

// Answers in two steps as a portal does: the reply carries only the request's handle, and the
// outcome follows as a Response signal on that path.
StandInAnswer SettingsPortal::save(const StandInCall& call) {
    const char* title = nullptr;
    GVariant* options = nullptr;
    // The first string is skipped. The options come as a new reference, which is released below.
    g_variant_get(call.args, "(&s&s@a{sv})", nullptr, &title, &options);
    // The defaults stand when an option is missing, because a failed lookup leaves its target
    // alone. Values that are found point into the options, so the handle has to be built before
    // those are released.
    const char* token = "veldane";
    const char* name = "";
    g_variant_lookup(options, "handle_token", "&s", &token);
    g_variant_lookup(options, "current_name", "&s", &name);
    std::optional<std::string> uri;
    {
        std::lock_guard lock(mutex_);
        saves_.push_back({title, name});
        if (save_folder_) {
            gchar* chosen = g_filename_to_uri((*save_folder_ / name).c_str(), nullptr, nullptr);
            uri = chosen;
            g_free(chosen);
        }
    }
    const std::string handle = request_path(call.sender, token);
    g_variant_unref(options);
    // Runs after this method has returned, so the handle, sender and URI are captured as copies.
    auto respond = [this, handle, sender = call.sender, uri] {
        // As the real portal answers, a cancelled dialog too: GTK reads "uris" unchecked.
        const gchar* uris[] = {uri ? uri->c_str() : nullptr, nullptr};
        GVariantBuilder results;
        g_variant_builder_init(&results, G_VARIANT_TYPE("a{sv}"));
        // A length of -1 counts up to the null, so a cancelled dialog sends an empty list instead
        // of leaving the key out.
        g_variant_builder_add(&results, "{sv}", "uris", g_variant_new_strv(uris, -1));
        // The code is 0 for a chosen file and 1 for a cancelled dialog. The signal goes only to
        // the caller and needs no object registered at the handle.
        service_->emit(handle, "org.freedesktop.portal.Request", "Response",
                       g_variant_new("(ua{sv})", uri ? 0u : 1u, &results), sender);
    };
    return {.reply = g_variant_new("(o)", handle.c_str()), .then = respond};
}

}  // namespace veldane::testing
