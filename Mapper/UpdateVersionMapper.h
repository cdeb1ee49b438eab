#pragma once

#include "model/UpdateVersionInfo.h"

#include <nlohmann/json.hpp>
#include <optional>

// The "fields" of the version-check reply.
class UpdateVersionMapper {
public:
    // None for an empty dictionary or a non-object; "status" is truncated to 32 bits.
    static std::optional<UpdateVersionInfo> dictToInfoWithDict(const nlohmann::ordered_json& dict);
};
