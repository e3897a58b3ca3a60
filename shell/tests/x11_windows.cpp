#include "x11_windows.h"

#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace veldane::testing {
namespace {

std::string title_of(Display* display, Window window) {
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), 0, 1024, False, utf8, &type,
                           &format, &count, &remaining, &data) == Success &&
        data) {
        title.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return title;
}

std::vector<std::pair<int, int>> icon_sizes(Display* display, Window window) {
    std::vector<std::pair<int, int>> sizes;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_ICON", False), 0, 1 << 20, False,
                           XA_CARDINAL, &type, &format, &count, &remaining, &data) != Success ||
        !data)
        return sizes;
    // Each image is its width, its height and width * height pixels.
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    for (unsigned long at = 0; at + 2 <= count;) {
        const auto width = values[at], height = values[at + 1];
        sizes.emplace_back(static_cast<int>(width), static_cast<int>(height));
        at += 2 + width * height;
    }
    XFree(data);
    return sizes;
}

X11Window describe(Display* display, Window window, std::string title) {
    X11Window described{.id = window, .title = std::move(title)};
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes)) {
        described.x = attributes.x;
        described.y = attributes.y;
        described.width = attributes.width;
        described.height = attributes.height;
        described.viewable = attributes.map_state == IsViewable;
    }
    described.icon_sizes = icon_sizes(display, window);
    XSizeHints hints;
    long supplied = 0;
    if (XGetWMNormalHints(display, window, &hints, &supplied)) {
        if (hints.flags & PMinSize) described.min_size = std::pair{hints.min_width, hints.min_height};
        if (hints.flags & PMaxSize) described.max_size = std::pair{hints.max_width, hints.max_height};
    }
    return described;
}

}  // namespace

X11Display::X11Display() : display_(XOpenDisplay(nullptr)) {
    // A window may go between listing it and reading it; Xlib's default handler would end
    // the test process. Such a window reads as unmapped instead.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
}

X11Display::~X11Display() {
    if (display_) XCloseDisplay(display_);
}

std::pair<int, int> X11Display::screen_size() const {
    return {DisplayWidth(display_, DefaultScreen(display_)), DisplayHeight(display_, DefaultScreen(display_))};
}

std::vector<X11Window> X11Display::windows_titled(const std::string& title) const {
    std::vector<X11Window> found;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) return found;
    for (unsigned int i = 0; i < count; ++i) {
        if (title_of(display_, children[i]) != title) continue;
        X11Window window = describe(display_, children[i], title);
        if (window.viewable) found.push_back(window);
    }
    if (children) XFree(children);
    return found;
}

bool X11Display::has_focus(unsigned long window) const {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    while (focus != 0 && focus != PointerRoot && focus != window) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display_, focus, &root, &parent, &children, &count)) return false;
        if (children) XFree(children);
        focus = parent == root ? 0 : parent;
    }
    return focus == window;
}

void X11Display::focus_nothing() const {
    XSetInputFocus(display_, None, RevertToNone, CurrentTime);
    XFlush(display_);
}

void X11Display::send_protocol_message(unsigned long window, const char* protocol, long stamp) const {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, protocol, False));
    event.xclient.data.l[1] = stamp;
    event.xclient.data.l[2] = static_cast<long>(window);
    XSendEvent(display_, window, False, NoEventMask, &event);
    XFlush(display_);
}

void X11Display::request_close(unsigned long window) const {
    send_protocol_message(window, "WM_DELETE_WINDOW", CurrentTime);
}

bool X11Display::answers_ping(unsigned long window, std::chrono::milliseconds limit) const {
    // The answer goes to the root window, for whoever listens to its substructure.
    const Window root = DefaultRootWindow(display_);
    XWindowAttributes root_attributes{};
    XGetWindowAttributes(display_, root, &root_attributes);
    XSelectInput(display_, root, root_attributes.your_event_mask | SubstructureNotifyMask);
    static long next_stamp = 1;
    const long stamp = next_stamp++;
    send_protocol_message(window, "_NET_WM_PING", stamp);
    const Atom protocols = XInternAtom(display_, "WM_PROTOCOLS", False);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        while (XPending(display_) > 0) {
            XEvent event{};
            XNextEvent(display_, &event);
            if (event.type == ClientMessage && event.xclient.message_type == protocols &&
                event.xclient.data.l[1] == stamp)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace veldane::testing
