#include "core/store/Preferences.h"
#include "core/vpn/VPNHelper.h"
#include "support/EraseStoredAccount.h"
#include "support/ScopedUserDefaults.h"
#include "tunnel/TunnelTestSupport.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

using namespace TunnelTestSupport;

namespace {
// Each attempt of the application's own is ended when it is not up after 20 s.
constexpr qint64 deadlineMs = 20000;
// What the machine may add to an attempt that succeeds, or to ending one that did not.
constexpr qint64 slackMs = 5000;

// On-demand connection's wait before the attempt that follows `failed` failed attempts: none
// before the first, then 1 s, doubling up to a minute.
qint64 backOffMs(int failed)
{
    return failed == 0 ? 0 : std::min<qint64>(1000LL << std::min(failed - 1, 6), 60000);
}

QString name(NEVPNStatus status)
{
    switch (status) {
    case NEVPNStatus::invalid: return QStringLiteral("invalid");
    case NEVPNStatus::disconnected: return QStringLiteral("disconnected");
    case NEVPNStatus::connecting: return QStringLiteral("connecting");
    case NEVPNStatus::connected: return QStringLiteral("connected");
    case NEVPNStatus::reasserting: return QStringLiteral("reasserting");
    case NEVPNStatus::disconnecting: return QStringLiteral("disconnecting");
    }
    return QStringLiteral("unknown");
}
} // namespace

// A VPN server that is down for a minute and comes back, against the real NetworkManager and a
// strongSwan responder (tests/tunnel/tunnel-env.sh), with the kill switch on (on-demand
// connection): no attempt hangs beyond its deadline, the tunnel is back within the deadline
// plus the wait that on-demand connection had reached when the server returned, and the status
// the main screen shows follows every step.
class TestTunnelOutage : public QObject
{
    Q_OBJECT

    struct Step {
        qint64 atMs;
        NEVPNStatus status;
    };

    QTemporaryDir m_dir;
    ScopedUserDefaults m_defaults;
    std::unique_ptr<KorvaneController> m_main;
    QElapsedTimer m_clock;
    QList<Step> m_steps;

    QString trace() const
    {
        QStringList lines;
        for (const Step &step : m_steps)
            lines.append(QStringLiteral("%1 ms %2").arg(step.atMs).arg(name(step.status)));
        return lines.join(QLatin1Char('\n'));
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (env("KORVANE_TUNNEL_ENV").isEmpty() || env("KORVANE_TUNNEL_STANDIN_URL").isEmpty())
            QSKIP("runs only inside tests/tunnel/tunnel-env.sh run --with-standin");
        QVERIFY(loadStandinBundle(m_dir));
        eraseStoredAccount();
        Preferences::setKillSwitch(true);
        Preferences::setExcludeLocalNetworks(true);
    }

    void cleanupTestCase()
    {
        if (!env("KORVANE_TUNNEL_ENV").isEmpty())
            tunnelEnv({QStringLiteral("responder"), QStringLiteral("start")});
        if (m_main) {
            VPNHelper::shared().stopTunnel();
            int removed = 0;
            VPNHelper::shared().removeVPNProfile([&](std::optional<Error>) { ++removed; });
            if (!QTest::qWaitFor([&] { return removed > 0; }, 10000))
                qWarning("the VPN profile was not removed");
        }
        m_main.reset();
        eraseStoredAccount();
    }

    void aServerDownForAMinuteIsReconnectedWithinTheDeadlinePlusTheBackOff()
    {
        m_main = logInAndConnectToTheResponder();
        QVERIFY(m_main);
        QVERIFY(ping(1, 2));

        m_clock.start();
        connect(m_main.get(), &KorvaneController::connectedChanged, this,
                [this](NEVPNStatus status) { m_steps.append({m_clock.elapsed(), status}); });
        QVERIFY(tunnelEnv({QStringLiteral("responder"), QStringLiteral("stop")}));
        QTRY_VERIFY_WITH_TIMEOUT(m_main->connected() != NEVPNStatus::connected, 30000);
        QTest::qWait(int(std::max<qint64>(0, 60000 - m_clock.elapsed())));
        QVERIFY(tunnelEnv({QStringLiteral("responder"), QStringLiteral("start")}));
        const qint64 returned = m_clock.elapsed();

        // Attempts begun before the server returned: the wait after the last of them is the
        // one on-demand connection had reached.
        int begun = 0;
        for (const Step &step : std::as_const(m_steps))
            begun += step.atMs < returned && step.status == NEVPNStatus::connecting;
        const qint64 boundMs = deadlineMs + backOffMs(begun) + slackMs;
        QTRY_VERIFY2_WITH_TIMEOUT(m_main->connected() == NEVPNStatus::connected, qPrintable(trace()), int(boundMs + 10000));
        const qint64 back = m_steps.last().atMs;
        qInfo("server back at %lld ms after %d attempts, tunnel back %lld ms later (bound %lld ms)\n%s", returned, begun,
              back - returned, boundMs, qPrintable(trace()));
        QVERIFY2(back - returned <= boundMs,
                 qPrintable(QStringLiteral("back %1 ms after the server, bound %2 ms (%3 attempts before)\n")
                                .arg(back - returned).arg(boundMs).arg(begun) + trace()));
        QVERIFY(ping(2, 2));

        // The status shown all the way: on its way back (never plainly disconnected, since
        // on-demand connection is on), each attempt shown as connecting, ended within its
        // deadline, and connected only at the end.
        QVERIFY2(begun >= 2, qPrintable(trace()));
        qint64 attemptBegan = -1;
        for (qsizetype i = 0; i < m_steps.size(); ++i) {
            const Step &step = m_steps.at(i);
            const bool last = i == m_steps.size() - 1;
            QVERIFY2(last == (step.status == NEVPNStatus::connected), qPrintable(trace()));
            QVERIFY2(step.status == NEVPNStatus::connecting || step.status == NEVPNStatus::disconnecting
                         || step.status == NEVPNStatus::reasserting || last,
                     qPrintable(trace()));
            if (step.status == NEVPNStatus::connecting) {
                attemptBegan = step.atMs;
            } else if (attemptBegan >= 0 && (step.status == NEVPNStatus::reasserting || last)) {
                QVERIFY2(step.atMs - attemptBegan <= deadlineMs + slackMs, qPrintable(trace()));
                attemptBegan = -1;
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestTunnelOutage)
#include "tst_tunnel_outage.moc"
