#pragma once

#include <nlohmann/json.hpp>

#include <mutex>

// The requests the service received, oldest first, so tests can inspect what a client sent.
// Handlers run on the server's worker threads, hence the lock.
class RequestLog
{
public:
    void append(nlohmann::json entry);
    nlohmann::json entries() const;
    void clear();

private:
    mutable std::mutex m_mutex;
    nlohmann::json m_entries = nlohmann::json::array();
};
