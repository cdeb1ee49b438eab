#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace testsupport {

// A line as the service lists it, with one name in every language and no delay yet.
inline nlohmann::ordered_json lineJson(const std::string& name, const std::string& host, int port, int abroad,
                                       int mode = 0) {
    return {{"lineName",
             {{{"language", "zh_cn"}, {"name", name}},
              {{"language", "zh_tw"}, {"name", name}},
              {{"language", "en"}, {"name", name}}}},
            {"abroad", abroad},
            {"delay", 0},
            {"port", port},
            {"mode", mode},
            {"host", host}};
}

} // namespace testsupport
