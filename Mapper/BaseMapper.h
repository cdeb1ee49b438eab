#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

// Shared list reading of the record mappers. `Derived` supplies dictToInfoWithDict for `Info`;
// the base's own conversions answer nothing.
template <class Derived, class Info> class BaseMapper {
public:
    static std::optional<Info> dictToInfoWithDict(const nlohmann::ordered_json&) { return std::nullopt; }
    static nlohmann::ordered_json infoToDictWithInfo(const Info&) { return nlohmann::ordered_json::object(); }

    // Each element of fields[key], mapped in order; elements that map to nothing are left out, and a
    // missing member, or one that is not an array, gives an empty list.
    static std::vector<Info> dictToInfoArrayWithFields(const nlohmann::ordered_json& fields, const std::string& key) {
        std::vector<Info> infos;
        if (!fields.is_object())
            return infos;
        auto found = fields.find(key);
        if (found == fields.end() || !found->is_array())
            return infos;
        infos.reserve(found->size());
        for (const nlohmann::ordered_json& element : *found) {
            if (std::optional<Info> info = Derived::dictToInfoWithDict(element))
                infos.push_back(std::move(*info));
        }
        return infos;
    }
};
