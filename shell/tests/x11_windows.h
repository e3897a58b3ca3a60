#pragma once
// The window tests' view of the X display: top-level windows by title, their geometry and
// size hints, and the close request a window manager would send.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct _XDisplay;

namespace veldane::testing {

struct X11Window {
    unsigned long id = 0;
    std::string title;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool viewable = false;
    std::optional<std::pair<int, int>> min_size;
    std::optional<std::pair<int, int>> max_size;
    std::vector<std::pair<int, int>> icon_sizes;  // _NET_WM_ICON's images
    std::pair<std::string, std::string> wm_class;  // WM_CLASS: instance and class names
    bool maximized = false;  // _NET_WM_STATE holds both maximised states
};

class X11Display {
public:
    X11Display();  // the display named by DISPLAY; connected() tells whether it opened
    ~X11Display();
    X11Display(const X11Display&) = delete;
    X11Display& operator=(const X11Display&) = delete;

    bool connected() const { return display_ != nullptr; }
    std::pair<int, int> screen_size() const;
    // Mapped top-level windows of a process, by their title.
    std::vector<X11Window> windows_titled(const std::string& title) const;
    // Whether the keyboard focus is in this window or one inside it.
    bool has_focus(unsigned long window) const;
    // Takes the keyboard focus away from every window.
    void focus_nothing() const;
    // WM_DELETE_WINDOW, as a window manager sends it when the user closes the window.
    void request_close(unsigned long window) const;
    // As a window manager does when the user drags the window's edge.
    void resize(unsigned long window, int width, int height) const;
    // As a window manager does when the user restores a maximised window: its state is emptied.
    void unmaximize(unsigned long window) const;
    // _NET_WM_PING, as a window manager asks whether a window still answers: true when the
    // owner's main loop answered within the limit.
    bool answers_ping(unsigned long window, std::chrono::milliseconds limit) const;
    // What the window shows, written as a PNG file; false when it could not be read or written.
    bool save_png(unsigned long window, const std::filesystem::path& file) const;

private:
    void send_protocol_message(unsigned long window, const char* protocol, long stamp) const;

    ::_XDisplay* display_;
};

}  // namespace veldane::testing
