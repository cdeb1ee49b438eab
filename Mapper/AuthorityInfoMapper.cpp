/*
 * Reduces an authority reply to the members the client keeps and adds the application's own
 * identifier.
 */
#include "Mapper/AuthorityInfoMapper.h"

#include "Mapper/JsonValue.h"
#include "platform/Bundle.h"

using nlohmann::ordered_json;

std::string AuthorityInfoMapper::bundleIdentifier() {
    const platform::Bundle& bundle = platform::Bundle::mainBundle();
    std::string identifier = bundle.setting("BundleIdentifier");
    return identifier.empty() ? bundle.infoValue("CFBundleIdentifier") : identifier;
}

ordered_json AuthorityInfoMapper::dictToInfoWithDict(const ordered_json& dict) {
    ordered_json info = ordered_json::object();
    // An empty reply stays empty, without "packageName", because UserViewModel takes any non-empty
    // stored authority as already fetched.
    if (!dict.is_object() || dict.empty())
        return info;
    for (const char* key : {"flowLimit", "flowCurrent", "authKey", "cpOrderNo", "token"}) {
        if (const ordered_json* value = JsonValue::member(dict, key))
            info[key] = *value;
    }
    info["packageName"] = bundleIdentifier();
    return info;
}
