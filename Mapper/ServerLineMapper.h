#pragma once

#include "Mapper/BaseMapper.h"
#include "model/ServerLineInfo.h"

// The JSON form of ServerLineInfo: an element of the line list and the stored current line and list.
class ServerLineMapper : public BaseMapper<ServerLineMapper, ServerLineInfo> {
public:
    // A new line with every present member applied; none for an empty dictionary or a non-object.
    static std::optional<ServerLineInfo> dictToInfoWithDict(const nlohmann::ordered_json& dict);

    // "lineName" is written only when all three names are present.
    static nlohmann::ordered_json infoToDictWithInfo(const ServerLineInfo& info);
    static nlohmann::ordered_json infoToDictWithInfo(const std::optional<ServerLineInfo>& info);
};
