/*
 * Exercises SystemHostResolver's asynchronous lookUp through the real resolver. The answer must
 * arrive only after lookUp returns, and exactly once, with either loopback addresses or an error
 * text. It must never arrive after its context object is destroyed.
 */
#include "platform/vpn/SystemHostResolver.h"

#include <QtTest>

#include <memory>

// The system's resolver through the real getaddrinfo: /etc/hosts answers "localhost" on any
// machine, and ".invalid" names never resolve.
class TestHostResolver : public QObject
{
    Q_OBJECT

    struct Record {
        int calls = 0;
        HostResolver::Answer answer;
    };

    // The record is shared by the caller and the callback, so it stays valid for checking whether
    // or not the answer arrives.
    static std::shared_ptr<Record> lookUp(HostResolver &resolver, const QString &name, QObject *context)
    {
        auto record = std::make_shared<Record>();
        resolver.lookUp(name, context, [record](const HostResolver::Answer &answer) {
            ++record->calls;
            record->answer = answer;
        });
        return record;
    }

private Q_SLOTS:
    void aNameInTheHostsFileResolvesAfterTheCallReturns()
    {
        SystemHostResolver resolver;
        QObject context;
        const auto record = lookUp(resolver, QStringLiteral("localhost"), &context);
        // A count of zero right after the call shows that the answer is not delivered
        // synchronously inside lookUp.
        QCOMPARE(record->calls, 0);
        QTRY_COMPARE_WITH_TIMEOUT(record->calls, 1, 15000);
        QVERIFY(!record->answer.addresses.isEmpty());
        for (const QHostAddress &address : std::as_const(record->answer.addresses))
            QVERIFY2(address.isLoopback(), qPrintable(address.toString()));
        QVERIFY(record->answer.error.isEmpty());
        // A short extra wait lets a duplicate answer show up before the count is checked again.
        QTest::qWait(50);
        QCOMPARE(record->calls, 1);
    }

    void aNameThatDoesNotExistAnswersOnceWithTheReason()
    {
        SystemHostResolver resolver;
        QObject context;
        const auto record = lookUp(resolver, QStringLiteral("no-such-host.korvane.invalid"), &context);
        QTRY_COMPARE_WITH_TIMEOUT(record->calls, 1, 15000);
        QVERIFY(record->answer.addresses.isEmpty());
        QVERIFY(!record->answer.error.isEmpty());
        QTest::qWait(50);
        QCOMPARE(record->calls, 1);
    }

    void nothingIsAnsweredOnceTheContextIsGone()
    {
        SystemHostResolver resolver;
        auto context = std::make_unique<QObject>();
        const auto record = lookUp(resolver, QStringLiteral("localhost"), context.get());
        // The context goes before the event loop runs; the 500 ms wait gives any late answer time
        // to arrive.
        context.reset();
        QTest::qWait(500);
        QCOMPARE(record->calls, 0);
    }
};

QTEST_GUILESS_MAIN(TestHostResolver)
#include "tst_hostresolver.moc"
