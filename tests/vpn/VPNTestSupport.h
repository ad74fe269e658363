#pragma once

#include "platform/Error.h"
#include "platform/keychain/KeychainBackend.h"
#include "platform/vpn/NEVPNConnection.h"
#include "platform/vpn/NEVPNManager.h"
#include "platform/vpn/NEVPNNotificationCenter.h"
#include "support/FakeKeychainBackend.h"

#include <QList>
#include <QObject>
#include <QtTest>

#include <functional>
#include <memory>

namespace VPNTestSupport {

// The outcome of one asynchronous call: how often its completion ran, and with what.
struct Outcome {
    int calls = 0;
    std::optional<Error> error;
};

// Starts `operation` with a completion that records into the returned outcome, then waits
// (without bound on speed; the limit only keeps a broken test from hanging) for the first call.
inline std::shared_ptr<Outcome> await(const std::function<void(NEVPNManager::Completion)> &operation)
{
    auto outcome = std::make_shared<Outcome>();
    operation([outcome](std::optional<Error> error) {
        ++outcome->calls;
        outcome->error = error;
    });
    if (!QTest::qWaitFor([&] { return outcome->calls > 0; }, 30000))
        qWarning("the completion was not called");
    return outcome;
}

// Installs an in-memory keychain holding the VPN password item (the password "s3cret") and
// returns the item's persistent reference, the one a profile's password reference names.
inline QByteArray installKeychainWithVpnPassword()
{
    auto keychain = std::make_unique<FakeKeychainBackend>();
    QByteArray reference;
    if (keychain->add(QStringLiteral("io.korvane.linux"), QStringLiteral("vpnPassword"), "s3cret", &reference) != KeychainBackend::Success)
        qWarning("the VPN password could not be stored");
    KeychainBackend::install(std::move(keychain));
    return reference;
}

inline bool waitFor(const std::function<bool()> &condition)
{
    return QTest::qWaitFor(condition, 30000);
}

// Records the status of `connection` each time its status notification is posted.
class StatusRecorder : public QObject
{
public:
    explicit StatusRecorder(NEVPNConnection *connection) : m_connection(connection)
    {
        connect(&NEVPNNotificationCenter::defaultCenter(), &NEVPNNotificationCenter::statusDidChange, this,
                [this](NEVPNConnection *posted) {
                    if (posted == m_connection)
                        statuses.append(posted->status());
                });
    }

    QList<NEVPNStatus> statuses;

private:
    NEVPNConnection *m_connection;
};

} // namespace VPNTestSupport
