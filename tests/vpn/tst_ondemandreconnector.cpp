/*
 * Tests OnDemandReconnector's retry schedule with a connectivity fake and a manual timer. The
 * reconnector gets a start callback that counts calls and returns startAccepted. Each test arms
 * it, reports tunnel ends and fires the timer by hand, then checks the recorded delays and how
 * many starts were made.
 */
#include "platform/vpn/OnDemandReconnector.h"
#include "support/FakeNetworkConnectivity.h"
#include "support/ManualReconnectTimer.h"

#include <QtTest>

// On-demand reconnection's decisions, with the time run by the test.
class TestOnDemandReconnector : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeNetworkConnectivity> connectivity;
    std::unique_ptr<OnDemandReconnector> reconnector;
    // Owned by the reconnector after init. This pointer lets the test fire it and read the delays
    // it was set to.
    ManualReconnectTimer *timer = nullptr;
    int starts = 0;
    // What the start callback returns. Set to false to make the reconnector see a refused start.
    bool startAccepted = true;

private Q_SLOTS:
    void init()
    {
        starts = 0;
        startAccepted = true;
        connectivity = std::make_unique<FakeNetworkConnectivity>();
        reconnector = std::make_unique<OnDemandReconnector>(connectivity.get(), [this] {
            ++starts;
            return startAccepted;
        });
        auto manual = std::make_unique<ManualReconnectTimer>();
        timer = manual.get();
        reconnector->setTimer(std::move(manual));
    }

    void delaysGrowFromAtOnceToAMinute()
    {
        QCOMPARE(OnDemandReconnector::delayMs(0), 0);
        reconnector->arm();
        for (int i = 0; i < 10; ++i) {
            reconnector->tunnelEnded();
            timer->elapse();
        }
        // Attempt n waits 1000 × 2^(n−1) ms, capped at 60000. The eighth delay would be 64000 but
        // is shown as 60000.
        QCOMPARE(timer->delays, (QList<int>{0, 1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000}));
        QCOMPARE(starts, 10);
        // A very large attempt index stays at the cap rather than growing further.
        QCOMPARE(OnDemandReconnector::delayMs(1000), 60000);
    }

    void aTunnelThatCameUpStartsTheScheduleAgain()
    {
        reconnector->arm();
        for (int i = 0; i < 3; ++i) {
            reconnector->tunnelEnded();
            timer->elapse();
        }
        reconnector->tunnelUp();
        reconnector->tunnelEnded();
        // tunnelUp resets the attempt count, so the next end is tried at once again.
        QCOMPARE(timer->delays, (QList<int>{0, 1000, 2000, 0}));
    }

    void endsWhileAnAttemptIsPendingScheduleOnce()
    {
        reconnector->arm();
        reconnector->tunnelEnded();
        reconnector->tunnelEnded();
        // The second end, arriving while an attempt is already pending, adds no further delay.
        QCOMPARE(timer->delays, QList<int>{0});
        timer->elapse();
        QCOMPARE(starts, 1);
    }

    void nothingStartsUnlessArmed()
    {
        reconnector->tunnelEnded();
        QVERIFY(!timer->isActive());
        QCOMPARE(starts, 0);
    }

    void theUsersStopCancelsThePendingAttempt()
    {
        reconnector->arm();
        reconnector->tunnelEnded();
        reconnector->disarm();
        QVERIFY(!timer->isActive());
        // Firing a timer that disarm stopped starts nothing, and neither does a later end.
        timer->elapse();
        reconnector->tunnelEnded();
        QCOMPARE(starts, 0);
        QVERIFY(!timer->isActive());
    }

    void withoutConnectivityTheAttemptWaitsForTheNetwork()
    {
        reconnector->arm();
        connectivity->setOnline(false);
        reconnector->tunnelEnded();
        timer->elapse();
        QCOMPARE(starts, 0);
        QVERIFY(reconnector->isWaitingForNetwork());
        // Further ends while offline add nothing.
        reconnector->tunnelEnded();
        // Only the first end set a timer. The attempt now waits on connectivity, not on time.
        QCOMPARE(timer->delays, QList<int>{0});
        connectivity->setOnline(true);
        // Coming back online starts the waiting attempt at once, without another timer.
        QCOMPARE(starts, 1);
        QVERIFY(!reconnector->isWaitingForNetwork());
    }

    void aStopWhileWaitingForTheNetworkStartsNothingLater()
    {
        reconnector->arm();
        connectivity->setOnline(false);
        reconnector->tunnelEnded();
        timer->elapse();
        reconnector->disarm();
        connectivity->setOnline(true);
        QCOMPARE(starts, 0);
    }

    void aRefusedStartSchedulesTheNextAttempt()
    {
        reconnector->arm();
        startAccepted = false;
        reconnector->tunnelEnded();
        timer->elapse();
        QCOMPARE(starts, 1);
        // A refused start counts as a failed attempt, so the next one is scheduled with the
        // following delay.
        QCOMPARE(timer->delays, (QList<int>{0, 1000}));
        QVERIFY(timer->isActive());
    }
};

QTEST_GUILESS_MAIN(TestOnDemandReconnector)
#include "tst_ondemandreconnector.moc"
