#pragma once

#include "dao/DaoBase.h"

#include <memory>
#include <string>
#include <unordered_map>

// The one name the factory knows.
inline const std::string KeyValueDaoName = "KeyValueDao";

// Makes data-access objects by name and keeps the ones it made.
class DaoFactory {
public:
    DaoFactory();

    // The object made earlier under the name, else a new one whose table is created (then
    // initialised) or altered when it was there already; none for an unknown name.
    std::shared_ptr<DaoBase> create(const std::string& name);

private:
    std::unordered_map<std::string, std::shared_ptr<DaoBase>> m_daos;
};
