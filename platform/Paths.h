#pragma once

#include <string>

namespace platform {

// The user's Application Support folder (~/.local/share on Linux desktops).
std::string applicationSupportDirectory();

// The product folder "velmora" inside it; not created here.
std::string productDirectory();

// The system-wide folder of the helper tool (the "HelperToolFolder" setting).
std::string helperToolDirectory();

} // namespace platform
