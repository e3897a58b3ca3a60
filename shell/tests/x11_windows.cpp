#include "x11_windows.h"

#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include <png.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace veldane::testing {
namespace {

// Asks for the property as UTF8_STRING only, so a missing title or one stored under another type
// gives an empty string. The length counts 32-bit units: 1024 of them cap the title at 4096 bytes.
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
    // Steps from header to header without reading pixels. A lone 16 x 16 icon holds 258 values, so
    // the position goes from 0 to 258 and the loop ends. Xlib hands over 32-bit items as longs,
    // which is why the data is read as unsigned long.
    for (unsigned long at = 0; at + 2 <= count;) {
        const auto width = values[at], height = values[at + 1];
        sizes.emplace_back(static_cast<int>(width), static_cast<int>(height));
        at += 2 + width * height;
    }
    XFree(data);
    return sizes;
}

bool is_maximized(Display* display, Window window) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type,
                           &format, &count, &remaining, &data) != Success ||
        !data)
        return false;
    const Atom vertical = XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False);
    const Atom horizontal = XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    bool found_vertical = false, found_horizontal = false;
    for (unsigned long i = 0; i < count; ++i) {
        found_vertical = found_vertical || atoms[i] == vertical;
        found_horizontal = found_horizontal || atoms[i] == horizontal;
    }
    XFree(data);
    return found_vertical && found_horizontal;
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
    described.maximized = is_maximized(display, window);
    XClassHint class_hint{};
    if (XGetClassHint(display, window, &class_hint)) {
        described.wm_class = {class_hint.res_name ? class_hint.res_name : "",
                              class_hint.res_class ? class_hint.res_class : ""};
        XFree(class_hint.res_name);
        XFree(class_hint.res_class);
    }
    XSizeHints hints;
    long supplied = 0;
    if (XGetWMNormalHints(display, window, &hints, &supplied)) {
        if (hints.flags & PMinSize) described.min_size = std::pair{hints.min_width, hints.min_height};
        if (hints.flags & PMaxSize) described.max_size = std::pair{hints.max_width, hints.max_height};
    }
    return described;
}

}  // namespace

// A null name makes Xlib read DISPLAY. The error handler is process-wide, so it also covers other
// connections and outlives this object; failed requests show up only through return values.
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

// Titles must match exactly, and only direct children of the root are examined. The result follows
// the stacking order of XQueryTree, bottom window first.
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

// Climbs from the focused window towards the root until it meets the given one. With the focus on
// a child C of window W, the loop goes from C to W and stops there, giving true.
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
        // A top-level window has the root as parent; turning that into 0 ends the climb with no
        // match.
        focus = parent == root ? 0 : parent;
    }
    return focus == window;
}

void X11Display::focus_nothing() const {
    XSetInputFocus(display_, None, RevertToNone, CurrentTime);
    XFlush(display_);
}

// An empty event mask makes the server deliver the event to the client that created the window.
// Xlib buffers requests, so without the flush the message could stay unsent.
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

// Returns once the message is sent; the owner may close later or not at all, so callers have to
// wait for the outcome themselves.
void X11Display::request_close(unsigned long window) const {
    send_protocol_message(window, "WM_DELETE_WINDOW", CurrentTime);
}

void X11Display::resize(unsigned long window, int width, int height) const {
    XResizeWindow(display_, window, width, height);
    XFlush(display_);
}

void X11Display::unmaximize(unsigned long window) const {
    XDeleteProperty(display_, window, XInternAtom(display_, "_NET_WM_STATE", False));
    XFlush(display_);
}

bool X11Display::answers_ping(unsigned long window, std::chrono::milliseconds limit) const {
    // The answer goes to the root window, for whoever listens to its substructure.
    const Window root = DefaultRootWindow(display_);
    // XSelectInput replaces this client's whole mask on the root, so the current mask is read
    // first and extended.
    XWindowAttributes root_attributes{};
    XGetWindowAttributes(display_, root, &root_attributes);
    XSelectInput(display_, root, root_attributes.your_event_mask | SubstructureNotifyMask);
    // A fresh stamp per call keeps a late answer to an earlier ping from counting for this one.
    static long next_stamp = 1;
    const long stamp = next_stamp++;
    send_protocol_message(window, "_NET_WM_PING", stamp);
    const Atom protocols = XInternAtom(display_, "WM_PROTOCOLS", False);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        // XNextEvent blocks on an empty queue, so XPending guards it and the deadline holds.
        // Events that are not the awaited answer are discarded.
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

namespace {

// Rows of 8-bit RGB from a TrueColor image, whatever its channel masks.
std::vector<unsigned char> rgb_rows(XImage* image) {
    // Shifts the mask down to bit 0 and scales the value to 0-255. With mask 0xF800 the shift is
    // 11 and the mask becomes 31, so a channel value of 16 gives 16 * 255 / 31 = 131.
    const auto channel = [](unsigned long pixel, unsigned long mask) {
        int shift = 0;
        while (mask && !(mask & 1)) mask >>= 1, ++shift;
        return mask ? static_cast<unsigned char>(((pixel >> shift) & mask) * 255 / mask) : 0;
    };
    std::vector<unsigned char> rgb;
    rgb.reserve(static_cast<size_t>(image->width) * image->height * 3);
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            rgb.push_back(channel(pixel, image->red_mask));
            rgb.push_back(channel(pixel, image->green_mask));
            rgb.push_back(channel(pixel, image->blue_mask));
        }
    return rgb;
}

bool write_png(const std::filesystem::path& file, int width, int height, const std::vector<unsigned char>& rgb) {
    std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen(file.c_str(), "wb"), std::fclose);
    if (!out) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports errors by jumping back here, so any failure in the calls below ends in this
    // cleanup. Both pointers are set before setjmp and keep their values across the jump.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_init_io(png, out.get());
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(rgb.data() + static_cast<size_t>(y) * width * 3));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool X11Display::save_png(unsigned long window, const std::filesystem::path& file) const {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display_, window, &attributes)) return false;
    // A window that is unmapped or partly off the screen makes this request fail, which arrives
    // here as a null image.
    XImage* image = XGetImage(display_, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image) return false;
    const auto rgb = rgb_rows(image);
    // XDestroyImage frees the structure along with its pixels, so the size is copied out first.
    const int width = image->width;
    const int height = image->height;
    XDestroyImage(image);
    // A bare file name has an empty parent path, and a directory that cannot be created surfaces
    // as a failed open in write_png, so this error needs no handling.
    std::error_code ignored;
    std::filesystem::create_directories(file.parent_path(), ignored);
    return write_png(file, width, height, rgb);
}

}  // namespace veldane::testing
