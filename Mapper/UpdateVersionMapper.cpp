/*
 * Reads a version-check reply into an UpdateVersionInfo, setting only the fields whose members are
 * present and of a usable type.
 */
#include "Mapper/UpdateVersionMapper.h"

#include "Mapper/JsonValue.h"

std::optional<UpdateVersionInfo> UpdateVersionMapper::dictToInfoWithDict(const nlohmann::ordered_json& dict) {
    if (!dict.is_object() || dict.empty())
        return std::nullopt;
    UpdateVersionInfo info;
    // The status may also come as text: "1" is read as 1, while "ok" leaves the default.
    if (auto status = JsonValue::integer(dict, "status"))
        info.setStatus(static_cast<std::int32_t>(*status));
    if (auto msg = JsonValue::text(dict, "msg"))
        info.setMsg(std::move(msg));
    if (auto url = JsonValue::text(dict, "url"))
        info.setUrl(std::move(url));
    if (auto clientVersion = JsonValue::text(dict, "clientVersion"))
        info.setClientVersion(std::move(clientVersion));
    return info;
}
