#pragma once

// Shared pieces of the connection view-model tests: authorities whose "authKey" is encrypted with
// the first triple, a fake helper tool that records its arguments, and the stored usage events.

#include "BaseViewModel/AnalyticsViewModel.h"
#include "service/CipherTriple.h"
#include "service/StringCrypto.h"
#include "tests/support/WaitUntil.h"

#include <QFile>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace vmtest {

// An authority as the store keeps it, its key encrypted the way the service sends it.
inline nlohmann::ordered_json authority(const std::string& token, const std::string& cpOrderNo,
                                        const nlohmann::ordered_json& key) {
    return {{"authKey", StringCrypto::aes128EncryptString(key.dump(), firstCipherTriple()).value_or("")},
            {"cpOrderNo", cpOrderNo},
            {"token", token}};
}

// A helper tool that appends its arguments as one line to "<folder>/tool.log" and writes a line
// to each output.
inline std::string installFakeHelperTool(const std::string& folder) {
    const std::string path = folder + "/shadowsocks_sysconf";
    std::ofstream(path) << "#!/bin/sh\n"
                        << "printf '%s\\n' \"$*\" >> '" << folder << "/tool.log'\n"
                        << "echo \"switched $1\"\n"
                        << "echo \"note $1\" >&2\n";
    ::chmod(path.c_str(), 0755);
    return path;
}

inline std::vector<std::string> toolRuns(const std::string& folder) {
    std::vector<std::string> runs;
    std::ifstream in(folder + "/tool.log");
    for (std::string line; std::getline(in, line);)
        runs.push_back(line);
    return runs;
}

// The stored usage events of the given name (they stay queued: the stand-in refuses uploads).
inline std::vector<EventInfo> storedEvents(const std::string& name) {
    std::vector<EventInfo> events;
    for (const EventInfo& info : AnalyticsViewModel::sharedBaseViewModel().eventDao().getInfoArray()) {
        if (info.name() == name)
            events.push_back(info);
    }
    return events;
}

inline bool waitForEvents(const std::string& name, size_t count, int timeoutMs = 5000) {
    return testsupport::waitUntil([&] { return storedEvents(name).size() >= count; }, timeoutMs);
}

// The "properties" of a stored event.
inline nlohmann::ordered_json propertiesOf(const EventInfo& info) {
    if (!info.desc() || !info.desc()->contains("properties"))
        return nlohmann::ordered_json::object();
    return info.desc()->at("properties");
}

} // namespace vmtest
