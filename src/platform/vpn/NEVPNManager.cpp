#include "platform/vpn/NEVPNManager.h"

#include <QMetaObject>

// Placeholder until the NetworkManager-backed manager lands: every operation fails.
namespace {
const Error unavailable{QStringLiteral("NEVPNErrorDomain"), 1, QStringLiteral("NetworkManager is not available.")};

class UnavailableConnection final : public NEVPNConnection
{
public:
    using NEVPNConnection::NEVPNConnection;
    NEVPNStatus status() const override { return NEVPNStatus::invalid; }
    std::optional<Error> startVPNTunnel() override { return unavailable; }
    void stopVPNTunnel() override {}
};

class UnavailableManager final : public NEVPNManager
{
public:
    void loadFromPreferences(Completion completion) override { fail(std::move(completion)); }
    void saveToPreferences(Completion completion) override { fail(std::move(completion)); }
    void removeFromPreferences(Completion completion) override { fail(std::move(completion)); }
    NEVPNConnection *connection() override { return &m_connection; }

private:
    void fail(Completion completion)
    {
        QMetaObject::invokeMethod(this, [completion = std::move(completion)] { completion(unavailable); }, Qt::QueuedConnection);
    }
    UnavailableConnection m_connection;
};

std::unique_ptr<NEVPNManager> &installed()
{
    static std::unique_ptr<NEVPNManager> manager;
    return manager;
}
} // namespace

NEVPNManager *NEVPNManager::shared()
{
    auto &manager = installed();
    if (!manager)
        manager = std::make_unique<UnavailableManager>();
    return manager.get();
}

void NEVPNManager::installShared(std::unique_ptr<NEVPNManager> manager)
{
    installed() = std::move(manager);
}
