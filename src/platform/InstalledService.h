#pragma once

#include <memory>
#include <mutex>

// The process's one instance of a platform service: the real implementation `Default`,
// made on first use, unless a test installed another. Installing null restores the default.
template <typename Service, typename Default>
class InstalledService
{
public:
    Service &get()
    {
        const std::lock_guard lock(m_mutex);
        if (!m_service)
            m_service = std::make_unique<Default>();
        return *m_service;
    }

    void install(std::unique_ptr<Service> service)
    {
        const std::lock_guard lock(m_mutex);
        m_service = std::move(service);
    }

private:
    std::mutex m_mutex;
    std::unique_ptr<Service> m_service;
};
