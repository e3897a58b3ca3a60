#pragma once
// The desktop's services as tests need them: a message bus of the test's own, and stand-ins of
// the services on it that answer as told and record every call.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gio/gio.h>

#include "child_process.h"
#include "test_support.h"

namespace veldane::testing {

// A dbus-daemon that starts no services of its own.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;
    const std::string& address() const { return address_; }

private:
    TempDir dir_;
    std::optional<ChildProcess> daemon_;
    std::string address_;
};

struct StandInObject {
    std::string path;
    std::string interface_xml;  // one <interface> element
};

// A method's answer: its reply (nothing for an error) and the descriptors it carries.
struct StandInAnswer {
    GVariant* reply = nullptr;
    GUnixFDList* fds = nullptr;
};
using StandInReplier = std::function<StandInAnswer(const std::string& method, GVariant* args)>;

// Owns `name` on the bus with the objects given, on a thread of its own.
class StandInService {
public:
    StandInService(const std::string& address, const std::string& name, std::vector<StandInObject> objects,
                   StandInReplier replier);
    ~StandInService();
    StandInService(const StandInService&) = delete;
    StandInService& operator=(const StandInService&) = delete;

    // "Method (args)" for each call so far, args as GLib prints them.
    std::vector<std::string> calls() const;

private:
    static void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* args,
                        GDBusMethodInvocation* invocation, void* data);

    StandInReplier replier_;
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::thread thread_;
};

}  // namespace veldane::testing
