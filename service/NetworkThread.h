#pragma once

#include <functional>

// The private thread on which the data exchanges run their network sessions; it only measures
// and hands results on to the main thread.
class NetworkThread {
public:
    // Runs the task on the network thread's event loop, starting the thread on first use.
    static void run(std::function<void()> task);
};
