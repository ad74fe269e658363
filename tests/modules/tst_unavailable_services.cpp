#include "platform/keychain/UnavailableKeychainBackend.h"
#include "platform/vpn/NEVPNError.h"
#include "platform/vpn/UnavailableHostResolver.h"
#include "platform/vpn/UnavailableKillSwitchBlock.h"
#include "platform/vpn/UnavailableVPNManager.h"
#include "support/StdoutCapture.h"

#include <QtTest>

#include <functional>
#include <memory>

namespace {
const QString reason = QStringLiteral("The vpn module could not be loaded: korvane-vpn.so: cannot open shared object file");
} // namespace

// What stands in for a service whose module cannot be loaded: every request fails, with the
// reason, the way the real service reports a failure (never inside the call where the real one
// answers later), and nothing reads as done.
class TstUnavailableServices : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void everyProfileRequestFailsWithTheReasonAfterTheCallReturns_data()
    {
        QTest::addColumn<std::function<void(NEVPNManager &, NEVPNManager::Completion)>>("request");
        QTest::newRow("load") << std::function([](NEVPNManager &m, NEVPNManager::Completion c) { m.loadFromPreferences(c); });
        QTest::newRow("save") << std::function([](NEVPNManager &m, NEVPNManager::Completion c) { m.saveToPreferences(c); });
        QTest::newRow("remove")
            << std::function([](NEVPNManager &m, NEVPNManager::Completion c) { m.removeFromPreferences(c); });
    }
    void everyProfileRequestFailsWithTheReasonAfterTheCallReturns()
    {
        QFETCH(std::function<void(NEVPNManager &, NEVPNManager::Completion)>, request);
        UnavailableVPNManager manager(reason);
        int calls = 0;
        std::optional<Error> outcome;
        request(manager, [&](std::optional<Error> error) {
            ++calls;
            outcome = error;
        });
        QCOMPARE(calls, 0);
        QTRY_COMPARE(calls, 1);
        QVERIFY(outcome);
        QCOMPARE(outcome->domain, QStringLiteral("NEVPNErrorDomain"));
        QCOMPARE(outcome->code, qint64(NEVPNError::configurationReadWriteFailed));
        QCOMPARE(outcome->localizedDescription(), reason);
        QTest::qWait(20);
        QCOMPARE(calls, 1);
    }

    void theTunnelNeverStarts()
    {
        UnavailableVPNManager manager(reason);
        NEVPNConnection *tunnel = manager.connection();
        QVERIFY(tunnel);
        QCOMPARE(tunnel->status(), NEVPNStatus::invalid);
        const std::optional<Error> refused = tunnel->startVPNTunnel();
        QVERIFY(refused);
        QCOMPARE(refused->code, qint64(NEVPNError::connectionFailed));
        QCOMPARE(refused->localizedDescription(), reason);
        tunnel->stopVPNTunnel();
        QCOMPARE(tunnel->status(), NEVPNStatus::invalid);
    }

    void raisingTheKillSwitchSaysWhyItCannot()
    {
        UnavailableKillSwitchBlock block(reason);
        StdoutCapture output;
        block.raise({{QHostAddress(QStringLiteral("198.18.0.10"))}, {}, false});
        QCOMPARE(output.lines(), QStringList{QStringLiteral("The kill switch could not be activated: ") + reason});
        QVERIFY(block.isRaised());
        block.lift();
        QVERIFY(!block.isRaised());
    }

    void aLookUpAnswersNoAddressWithTheReason()
    {
        UnavailableHostResolver resolver(reason);
        QObject context;
        int calls = 0;
        HostResolver::Answer answer;
        resolver.lookUp(QStringLiteral("localhost"), &context, [&](const HostResolver::Answer &a) {
            ++calls;
            answer = a;
        });
        QCOMPARE(calls, 0);
        QTRY_COMPARE(calls, 1);
        QVERIFY(answer.addresses.isEmpty());
        QCOMPARE(answer.error, reason);

        // Not at all once the asker is gone.
        auto gone = std::make_unique<QObject>();
        resolver.lookUp(QStringLiteral("localhost"), gone.get(), [&](const HostResolver::Answer &) { ++calls; });
        gone.reset();
        QTest::qWait(20);
        QCOMPARE(calls, 1);
    }

    void theKeychainIsNotAvailable()
    {
        UnavailableKeychainBackend keychain;
        KeychainBackend::Item item;
        QByteArray data;
        QCOMPARE(keychain.copyMatching(QStringLiteral("s"), QStringLiteral("a"), &item), int(KeychainBackend::NotAvailable));
        QCOMPARE(keychain.add(QStringLiteral("s"), QStringLiteral("a"), "d", &data), int(KeychainBackend::NotAvailable));
        QCOMPARE(keychain.update(QStringLiteral("s"), QStringLiteral("a"), "d"), int(KeychainBackend::NotAvailable));
        QCOMPARE(keychain.remove(QStringLiteral("s"), QStringLiteral("a")), int(KeychainBackend::NotAvailable));
        QCOMPARE(keychain.copyData("/org/freedesktop/secrets/collection/login/1", &data), int(KeychainBackend::NotAvailable));
        std::optional<int> prepared;
        keychain.prepareDefaultCollection([&](int status) { prepared = status; });
        QVERIFY(!prepared);
        QTRY_COMPARE(prepared, std::optional<int>(KeychainBackend::NotAvailable));
    }
};

QTEST_MAIN(TstUnavailableServices)
#include "tst_unavailable_services.moc"
