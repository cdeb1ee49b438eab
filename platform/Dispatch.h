#pragma once

#include <functional>

namespace platform {

// Posts a task to the main (Qt GUI) thread's event loop; safe from any thread.
void dispatchMain(std::function<void()> task);

// True when called on the main (Qt GUI) thread.
bool isMainThread();

} // namespace platform
