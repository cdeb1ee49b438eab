/*
 * Keeps one shared object per name, stored before its table is set up, so later calls return it
 * without repeating the setup, whatever its outcome.
 */
#include "dao/DaoFactory.h"

#include "dao/KeyValueDao.h"

DaoFactory::DaoFactory() { m_daos.reserve(5); }

std::shared_ptr<DaoBase> DaoFactory::create(const std::string& name) {
    if (auto found = m_daos.find(name); found != m_daos.end())
        return found->second;
    if (name != KeyValueDaoName)
        return nullptr;
    std::shared_ptr<DaoBase> dao = std::make_shared<KeyValueDao>();
    m_daos.emplace(name, dao);
    if (dao->createTable())
        dao->initTable();
    else
        dao->alterTable();
    return dao;
}
