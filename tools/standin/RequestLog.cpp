/*
 * Every member holds the one mutex, so worker threads appending and a test reading or clearing
 * never interleave.
 */
#include "RequestLog.h"

void RequestLog::append(nlohmann::json entry)
{
    const std::lock_guard lock(m_mutex);
    m_entries.push_back(std::move(entry));
}

nlohmann::json RequestLog::entries() const
{
    const std::lock_guard lock(m_mutex);
    return m_entries;
}

void RequestLog::clear()
{
    const std::lock_guard lock(m_mutex);
    m_entries = nlohmann::json::array();
}
