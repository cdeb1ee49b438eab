#pragma once

#include <nlohmann/json.hpp>
#include <string>

// The authority dictionary of the paid and free authority replies and of the stored authorities.
class AuthorityInfoMapper {
public:
    // A new dictionary, never absent: the present members "flowLimit", "flowCurrent", "authKey",
    // "cpOrderNo" and "token" copied unchanged and "packageName" set to the bundle identifier;
    // empty for an empty or non-object input.
    static nlohmann::ordered_json dictToInfoWithDict(const nlohmann::ordered_json& dict);

    // The application's bundle identifier (the "BundleIdentifier" setting, else the Info value).
    static std::string bundleIdentifier();
};
