#pragma once

#include "platform/Module.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>

// The process's one instance of a platform service whose real implementation lives in a
// module: made on first use by the factory that the module provides as it loads (it is loaded
// then, unless the program links the implementation in and so provided it at its start),
// unless a test installed another. Installing null restores the default. When the module
// cannot be loaded, or provides no such service, the stand-in that `unavailable` makes from
// the reason takes the service's place: it fails every request with that reason.
template <typename Service>
class ModuleService
{
public:
    using Factory = std::function<std::unique_ptr<Service>()>;
    using Unavailable = std::function<std::unique_ptr<Service>(const QString &reason)>;

    ModuleService(QString module, Unavailable unavailable)
        : m_module(std::move(module))
        , m_unavailable(std::move(unavailable))
    {
    }

    Service &get()
    {
        const std::lock_guard lock(m_mutex);
        if (!m_service)
            m_service = makeDefault();
        return *m_service;
    }

    void install(std::unique_ptr<Service> service)
    {
        const std::lock_guard lock(m_mutex);
        m_service = std::move(service);
    }

    // Called by the module's implementation as it is loaded (or as the program starts).
    void provide(Factory factory)
    {
        const std::lock_guard lock(m_factoryMutex);
        m_factory = std::move(factory);
    }

private:
    Factory provided()
    {
        const std::lock_guard lock(m_factoryMutex);
        return m_factory;
    }

    std::unique_ptr<Service> makeDefault()
    {
        Factory factory = provided();
        if (!factory) {
            // Loading runs the module's provide() calls, which take the factory's own lock.
            if (const std::optional<QString> failure = Module::load(m_module))
                return m_unavailable(*failure);
            factory = provided();
        }
        if (!factory)
            return m_unavailable(QStringLiteral("The %1 module provides no such service.").arg(m_module));
        return factory();
    }

    const QString m_module;
    const Unavailable m_unavailable;
    std::mutex m_mutex;
    std::unique_ptr<Service> m_service;
    std::mutex m_factoryMutex;
    Factory m_factory;
};
