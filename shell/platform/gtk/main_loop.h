#pragma once
// Hands work to the GTK main thread from any thread, in the order it was posted.

#include <functional>

namespace veldane::platform::gtk {

void post_to_main_loop(std::function<void()> task);

}  // namespace veldane::platform::gtk
