#pragma once

// For tests that link the language library.
#include "common/CCLanguageManager.h"

#include <string>

namespace testsupport {

// The text of `key` in the language chosen now.
inline std::string text(const char* key) {
    return CCLanguageManager::shareInstance().localizedStringForKey(key, "");
}

} // namespace testsupport
