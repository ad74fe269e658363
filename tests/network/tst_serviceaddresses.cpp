/*
 * Exercises ServiceAddresses and the client's use of kept addresses. init installs fresh user
 * defaults, a fake resolver and a fake kill-switch block, clears the loopback server, and loads a
 * bundle that names the service by an unresolvable name at the server's port; cleanup uninstalls
 * them again. Some tests drive refresh() and check the addresses held, stored in Preferences and
 * handed to the block. Others put kept addresses into Preferences and send a GET or POST to
 * users/me/plan through send() or quietly(). They then check which address took the request, the
 * Host header it carried, and the error returned when no address works.
 */
#include "support/LoopbackServer.h"

#include "core/network/Client.h"
#include "core/network/ServiceAddresses.h"
#include "core/store/Preferences.h"
#include "support/FakeHostResolver.h"
#include "support/FakeKillSwitchBlock.h"
#include "support/ScopedUserDefaults.h"
#include "support/ServiceBundle.h"
#include "support/StdoutCapture.h"

#include <QNetworkReply>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A name no resolver finds (".invalid" is reserved for that).
constexpr const char *serviceName = "service.korvane.invalid";

// Counts completions so a test can require exactly one; error and json hold the last completion's
// values.
struct Outcome {
    int calls = 0;
    std::optional<Error> error;
    std::optional<JSON> json;
};

// Preserves input order; the tests compare QLists, so order counts.
QList<QHostAddress> addresses(const QStringList &texts)
{
    QList<QHostAddress> result;
    for (const QString &text : texts)
        result.append(QHostAddress(text));
    return result;
}

} // namespace

// Where the service's host was last found: looked up while the network is open, kept in the
// user defaults, handed to the kill switch's block, and used by the client when the name
// cannot be looked up (as behind the block, which sends DNS nowhere).
class TestServiceAddresses : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Recreated in each init and destroyed in cleanup, so every test starts from empty defaults.
    std::unique_ptr<ScopedUserDefaults> m_defaults;
    // Set by FakeHostResolver::install() in init; tests use it to script answers and read the
    // lookups made.
    FakeHostResolver *m_resolver = nullptr;
    // Set by FakeKillSwitchBlock::install() in init; tests read the addresses it was handed and
    // the raises it saw.
    FakeKillSwitchBlock *m_block = nullptr;
    LoopbackServer m_server;

    // The bundle names the service at `origin` ("http://host:port").
    bool serviceAt(const QString &origin)
    {
        // The "/api/" suffix makes Client::serverPath() end with a slash, so "users/me/plan" can
        // be appended directly; a false return fails init.
        return loadServiceBundle(m_dir.filePath(QStringLiteral("korvane-bundle.ini")), origin + QStringLiteral("/api/"));
    }

    QString byName() const { return QStringLiteral("http://%1:%2").arg(QString::fromLatin1(serviceName)).arg(m_server.port()); }

    Outcome send(const QString &transport)
    {
        Outcome outcome;
        auto done = [&outcome](std::optional<Error> error, std::optional<JSON> json) {
            ++outcome.calls;
            outcome.error = std::move(error);
            outcome.json = std::move(json);
        };
        const QString url = Client::serverPath() + QStringLiteral("users/me/plan");
        if (transport == QLatin1String("get"))
            Client::shared().get(url, true, done);
        else
            Client::shared().post(url, {{QStringLiteral("uid"), QStringLiteral("A")}}, true, done);
        // Runs the event loop for up to 15 seconds; on a timeout, calls stays 0, so the caller's
        // checks fail instead of hanging.
        if (!QTest::qWaitFor([&] { return outcome.calls > 0; }, 15000))
            qWarning("no completion");
        return outcome;
    }

    // send() with the client's printed lines held (and handed to `printed`).
    Outcome quietly(const QString &transport, QStringList *printed = nullptr)
    {
        StdoutCapture capture;
        const Outcome outcome = send(transport);
        // Lines are read before capture goes out of scope at the end of this function.
        if (printed)
            *printed = capture.lines();
        return outcome;
    }

private Q_SLOTS:
    void init()
    {
        m_defaults = std::make_unique<ScopedUserDefaults>();
        m_resolver = FakeHostResolver::install();
        m_block = FakeKillSwitchBlock::install();
        m_server.clearRequests();
        // Any path gets this JSON, which the kept-address test reads back as "active".
        m_server.setFallback({200, R"({"status":"active"})", "application/json"});
        // Every test starts with the service named by name, not by address.
        QVERIFY(serviceAt(byName()));
    }

    void cleanup()
    {
        // Uninstalls the fakes so the next init installs new ones; the defaults go last.
        HostResolver::installShared(nullptr);
        KillSwitchBlock::installShared(nullptr);
        m_defaults.reset();
    }

    void theHostIsLookedUpKeptAndHandedToTheBlock()
    {
        m_resolver->setAddresses(QString::fromLatin1(serviceName), {QStringLiteral("192.0.2.7"), QStringLiteral("2001:db8::7")});
        ServiceAddresses addresses;
        QSignalSpy changed(&addresses, &ServiceAddresses::addressesChanged);
        // refresh() is asynchronous; the spy's wait returns once addressesChanged fires.
        addresses.refresh();
        QVERIFY(changed.wait(5000));
        const auto found = ::addresses({QStringLiteral("192.0.2.7"), QStringLiteral("2001:db8::7")});
        QCOMPARE(addresses.addresses(), found);
        // Exactly one lookup, for the service's name.
        QCOMPARE(m_resolver->lookups, QStringList{QString::fromLatin1(serviceName)});
        QCOMPARE(Preferences::serviceAddresses(QString::fromLatin1(serviceName)), found);
        QCOMPARE(m_block->serviceAddresses(), found);
        // A raise excepts them beside the VPN server.
        m_block->raise({.servers = ::addresses({QStringLiteral("198.18.0.10")})});
        QCOMPARE(m_block->raises.last().services, found);
        QCOMPARE(m_block->raises.last().servers, ::addresses({QStringLiteral("198.18.0.10")}));
        // The same addresses in another order (round-robin) change nothing.
        m_resolver->setAddresses(QString::fromLatin1(serviceName), {QStringLiteral("2001:db8::7"), QStringLiteral("192.0.2.7")});
        addresses.refresh();
        QTRY_COMPARE(m_resolver->lookups.size(), 2);
        // Gives a wrongly emitted signal time to arrive before the counts are checked.
        QTest::qWait(50);
        QCOMPARE(changed.size(), 1);
        // Same set in a different order: no signal and no new raise.
        QCOMPARE(m_block->raises.size(), 1);
        // Found elsewhere later: the raised block is raised again with the new addresses.
        m_resolver->setAddresses(QString::fromLatin1(serviceName), {QStringLiteral("192.0.2.8")});
        addresses.refresh();
        QVERIFY(changed.wait(5000));
        // A changed set re-raises the block, with new services but the same servers as before.
        QCOMPARE(m_block->raises.size(), 2);
        QCOMPARE(m_block->raises.last().services, ::addresses({QStringLiteral("192.0.2.8")}));
        QCOMPARE(m_block->raises.last().servers, ::addresses({QStringLiteral("198.18.0.10")}));
    }

    void aLookUpThatFindsNothingKeepsWhatWasFound()
    {
        // The resolver has nothing scripted for the name, so the lookup finds nothing and this
        // kept address must survive.
        Preferences::setServiceAddresses(QString::fromLatin1(serviceName), ::addresses({QStringLiteral("192.0.2.7")}));
        ServiceAddresses addresses;
        addresses.refresh();
        QTRY_COMPARE(m_resolver->lookups.size(), 1);
        QTest::qWait(50);
        QCOMPARE(addresses.addresses(), ::addresses({QStringLiteral("192.0.2.7")}));
        QCOMPARE(Preferences::serviceAddresses(QString::fromLatin1(serviceName)), ::addresses({QStringLiteral("192.0.2.7")}));
    }

    void aLaterRunHandsTheKeptAddressesToTheBlockBeforeAnyLookUp()
    {
        // An earlier run found them; this one starts behind its block, where nothing resolves.
        Preferences::setServiceAddresses(QString::fromLatin1(serviceName), ::addresses({QStringLiteral("192.0.2.7")}));
        ServiceAddresses addresses;
        // Construction alone hands the kept addresses to the block, before any refresh or lookup.
        QCOMPARE(m_block->serviceAddresses(), ::addresses({QStringLiteral("192.0.2.7")}));
        QVERIFY(m_resolver->lookups.isEmpty());
    }

    void addressesKeptForAnotherHostAreNotUsed()
    {
        // Kept addresses are stored per host name, so an entry for another name is neither used
        // nor handed to the block.
        Preferences::setServiceAddresses(QStringLiteral("old.korvane.invalid"), ::addresses({QStringLiteral("192.0.2.7")}));
        ServiceAddresses addresses;
        QVERIFY(addresses.addresses().isEmpty());
        QVERIFY(addresses.addressesOf(QStringLiteral("old.korvane.invalid")).isEmpty());
        QVERIFY(m_block->serviceAddresses().isEmpty());
    }

    void aServiceGivenByAddressNeedsNoLookUp()
    {
        // A bracketed IPv6 literal: the address comes straight from the URL, and the resolver is
        // never asked.
        QVERIFY(serviceAt(QStringLiteral("https://[2001:db8::9]:8443")));
        ServiceAddresses addresses;
        addresses.refresh();
        QTest::qWait(50);
        QCOMPARE(addresses.addresses(), ::addresses({QStringLiteral("2001:db8::9")}));
        QCOMPARE(m_block->serviceAddresses(), ::addresses({QStringLiteral("2001:db8::9")}));
        QVERIFY(m_resolver->lookups.isEmpty());
    }

    void aNameThatDoesNotResolveIsReachedAtItsKeptAddress_data()
    {
        QTest::addColumn<QString>("transport");
        QTest::newRow("get") << QStringLiteral("get");
        QTest::newRow("post") << QStringLiteral("post");
    }
    void aNameThatDoesNotResolveIsReachedAtItsKeptAddress()
    {
        QFETCH(QString, transport);
        // The first kept address refuses (nothing listens on 127.0.0.2 there): nothing was
        // sent, so the next one is tried.
        Preferences::setServiceAddresses(QString::fromLatin1(serviceName), ::addresses({QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.1")}));
        const Outcome outcome = send(transport);
        QCOMPARE(outcome.calls, 1);
        QCOMPARE(outcome.error, std::nullopt);
        QVERIFY(outcome.json);
        QCOMPARE((*outcome.json)[QStringLiteral("status")].stringValue(), QStringLiteral("active"));
        const auto requests = m_server.requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().path, QStringLiteral("/api/users/me/plan"));
        // The service sees its own name.
        QCOMPARE(requests.first().namesOf(QStringLiteral("host")).size(), 1);
        // The Host header carries the service name and port, not the address that was connected
        // to.
        QCOMPARE(requests.first().header(requests.first().namesOf(QStringLiteral("host")).first()),
                 QStringLiteral("%1:%2").arg(QString::fromLatin1(serviceName)).arg(m_server.port()));
    }

    void withNothingKeptTheNamesFailureIsTheOutcome()
    {
        // Nothing is kept and the resolver finds nothing, so no request reaches the server and the
        // error is HostNotFound.
        const Outcome outcome = quietly(QStringLiteral("get"));
        QVERIFY(outcome.error);
        QCOMPARE(outcome.error->code, qint64(QNetworkReply::HostNotFoundError));
        QVERIFY(m_server.requests().isEmpty());
    }

    void whenNoKeptAddressTakesTheRequestTheNamesFailureIsTheOutcome()
    {
        // Nothing listens at the kept address (the server is on 127.0.0.1 only).
        Preferences::setServiceAddresses(QString::fromLatin1(serviceName), ::addresses({QStringLiteral("127.0.0.2")}));
        QStringList printed;
        const Outcome outcome = quietly(QStringLiteral("post"), &printed);
        QVERIFY(outcome.error);
        QCOMPARE(outcome.error->code, qint64(QNetworkReply::HostNotFoundError));
        // Exactly one line is printed: the description of the error that was returned.
        QCOMPARE(printed, QStringList{outcome.error->description});
    }

    void aPostThatWentOutIsNeverSentToAnotherAddress()
    {
        // The fallback takes the request and drops it unanswered.
        m_server.setFallback({200, {}, "application/json", LoopbackServer::Ending::DropUnanswered});
        // Both kept addresses reach the same server, so any resend would make the request count 2.
        Preferences::setServiceAddresses(QString::fromLatin1(serviceName), ::addresses({QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1")}));
        const Outcome outcome = quietly(QStringLiteral("post"));
        QVERIFY(outcome.error);
        // The error returned is the dropped reply's own error, not the name's HostNotFound
        // failure.
        QCOMPARE(outcome.error->code == qint64(QNetworkReply::HostNotFoundError), false);
        QCOMPARE(m_server.requests().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestServiceAddresses)
#include "tst_serviceaddresses.moc"
