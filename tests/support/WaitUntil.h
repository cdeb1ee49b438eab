#pragma once

#include <functional>

namespace testsupport {

// Processes main-loop events until `condition` holds or `timeoutMs` passes; answers the condition.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000);

// Processes main-loop events for the given time.
void processEventsFor(int milliseconds);

} // namespace testsupport
