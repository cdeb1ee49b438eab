#pragma once

#include "tests/support/ScratchDir.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace apptest {

// Writes an executable shell script.
inline void writeScript(const std::string& path, const std::string& body, bool executable = true) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << "#!/bin/sh\n" << body;
    std::filesystem::permissions(path,
                                 executable ? std::filesystem::perms(0755) : std::filesystem::perms(0644));
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// A stand-in system-proxy tool in `folder`: answers "-v" with `version` (exactly, no line end) and
// appends every other argument to "<folder>/tool.log", one per line.
inline void writeFakeTool(const std::string& folder, const std::string& version = "1.0.0") {
    writeScript(folder + "/shadowsocks_sysconf",
                "if [ \"$1\" = -v ]; then printf '%s' '" + version + "'; exit 0; fi\n"
                "printf '%s\\n' \"$1\" >> \"$(dirname \"$0\")/tool.log\"\n");
}

// A stand-in installer script: writes its arguments, one per line, to `log` and exits with `status`.
inline void writeFakeInstaller(const std::string& path, const std::string& log, int status = 0) {
    writeScript(path, "printf '%s\\n' \"$@\" > '" + log + "'\nexit " + std::to_string(status) + "\n");
}

} // namespace apptest
