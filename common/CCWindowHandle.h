#pragma once

#include <memory>

// A handle that keeps a window open: when the last copy goes, the window is released after the
// events under way, which may come from the window itself.
template <typename Window> std::shared_ptr<void> laterReleasedHandle(Window* window) {
    return std::shared_ptr<void>(window, [](void* opened) { static_cast<Window*>(opened)->deleteLater(); });
}
