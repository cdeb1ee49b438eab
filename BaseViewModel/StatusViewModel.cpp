/*
 * Keeps a few interface states in memory and copies changes to the settings store. The constructor
 * loads them, after which most reads come from the fields, while the reminder's state is worked
 * out from the store at each call.
 */
#include "BaseViewModel/StatusViewModel.h"

#include "dao/Preference.h"

StatusViewModel::StatusViewModel() : m_preference(&Preference::sharedPreference())
{
    // The stored values are written back unchanged, as every setter writes through.
    setIsOpenSmart(m_preference->getIsOpenSmartMode());
    setLoginDic(m_preference->getRemeberLoginDic());
    m_isFirstToApp = m_preference->getFirstToApp();
    setLineSelectIndex(m_preference->getLineSelectIndex() ? 1 : 0);
}

StatusViewModel::~StatusViewModel() = default;

void StatusViewModel::setIsOpenSmart(bool open)
{
    m_isOpenSmart = open;
    m_preference->setIsOpenSmartMode(open);
}

std::optional<nlohmann::ordered_json> StatusViewModel::loginDic() const
{
    std::lock_guard lock(m_loginMutex);
    return m_loginDic;
}

void StatusViewModel::setLoginDic(const std::optional<nlohmann::ordered_json>& loginDic)
{
    {
        // The lock guards only the field and is released before the store is written.
        std::lock_guard lock(m_loginMutex);
        m_loginDic = loginDic;
    }
    m_preference->setRemeberLoginDic(loginDic);
}

void StatusViewModel::setIsFirstToApp(bool first)
{
    m_isFirstToApp = first;
    m_preference->setFirstToApp();
}

void StatusViewModel::setLineSelectIndex(std::int64_t index)
{
    m_lineSelectIndex = index;
    // The field keeps the full index while the store gets its low byte: 256 stays 256 here but is
    // stored as 0.
    m_preference->setLineSelectIndex(static_cast<std::uint8_t>(index & 0xff));
}

bool StatusViewModel::isUpdateBox() const
{
    return m_preference->isDue(m_preference->getLastUpdateBoxDate());
}

void StatusViewModel::setIsUpdateBox(bool)
{
    m_preference->setLastUpdateBoxDate(m_preference->nextDueTimeText());
}
