/*
 * Tests KorvaneController against a loopback HTTP server answering the account API, with fake
 * keychain and VPN managers and a user-defaults store cleared before each test. Each test builds a
 * controller, sets its connection status, subscription text or the server's replies, triggers one
 * action, then waits for replies and queued work before checking stored preferences, the configId
 * default, the requests the server saw and printed output. Data-driven tests pair a _data function
 * of rows with a body that fetches one row; Action names which of stop, pricing or setup a row
 * expects.
 */
#include "core/controllers/KorvaneController.h"
#include "core/controllers/Observe.h"
#include "core/store/Preferences.h"
#include "core/vpn/VPNHelper.h"
#include "platform/keychain/KeychainBackend.h"
#include "platform/settings/UserDefaults.h"
#include "support/LoopbackServer.h"
#include "support/FakeKeychainBackend.h"
#include "support/FakeVPNManager.h"
#include "support/ScopedUserDefaults.h"
#include "support/StdoutCapture.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// Lets NEVPNStatus be a column type in the data tables and be carried in a QVariant.
Q_DECLARE_METATYPE(NEVPNStatus)

namespace {
// Used both as the subscription of an expired plan in several rows and as the plan text expected
// when a plan reply is not active.
const QString kExpired = QStringLiteral("Your Plan Has Expired");

// stop is checked by the fake connection's stop count, pricing by showPricing, and setup by a
// request to the region's ipsec config path.
enum class Action { stop, pricing, setup };

// Builds one region record as JSON with the given id, country name and server domain; distance
// goes in raw, so "null" gives a JSON null and "3" a number, while every other field is fixed.
QByteArray regionJson(qint64 id, const char *name, const char *server, const char *distance = "null")
{
    return QStringLiteral(R"({"id":%1,"is_streaming":false,"is_free":false,"is_alive":true,"server_domain":"%3",)"
                          R"("city":"City","country_code":"DE","is_p2p":true,"ip":"192.0.2.1","load_percentage":12,)"
                          R"("country_name":"%2","distance":%4,"is_nearest":false,"location":{"latitude":50.1,"longitude":8.6},)"
                          R"("short_name":"de","continent":"Europe"})")
        .arg(id).arg(QString::fromUtf8(name), QString::fromUtf8(server), QString::fromUtf8(distance))
        .toUtf8();
}

QByteArray regionArray(std::initializer_list<QByteArray> elements)
{
    QByteArray body = "[";
    for (const QByteArray &e : elements)
        body += (body.size() > 1 ? "," : "") + e;
    return body + "]";
}
} // namespace

class TestKorvaneController : public QObject
{
    Q_OBJECT

    LoopbackServer m_server;
    // Holds the bundle.ini written for the server in initTestCase.
    QTemporaryDir m_dir;
    // Cleared in init so each test starts with no configId or other stored value.
    ScopedUserDefaults m_defaults;
    // Set in init to the manager installed for that test; tests set its stored profile and load
    // error and read its connection's stops.
    FakeVPNManager *m_vpn = nullptr;

    // Lets queued completions, replies and the main-queue blocks run.
    static void settle() { QTest::qWait(150); }

    void loadRegionsAndWait(KorvaneController &controller)
    {
        // Counting from the requests already made lets a test call this more than once; the settle
        // afterwards lets the reply be handled.
        const int before = m_server.requestsTo(QStringLiteral("/api/users/me/regions")).size();
        controller.loadRegions();
        QTRY_COMPARE_WITH_TIMEOUT(m_server.requestsTo(QStringLiteral("/api/users/me/regions")).size(), before + 1, 5000);
        settle();
    }

private Q_SLOTS:
    void initTestCase()
    {
        qRegisterMetaType<NEVPNStatus>();
        // The server is set up once, with a settings file in the temporary folder; if that fails,
        // no test function runs.
        QVERIFY(m_server.serveAsService(m_dir.filePath(QStringLiteral("bundle.ini"))));
    }

    void init()
    {
        // Fresh fakes for every test, so stop counts, stored profiles and keychain entries don't
        // carry over.
        FakeKeychainBackend::install();
        m_vpn = FakeVPNManager::install();
        m_defaults.clear();
        m_server.clearRequests();
        // A default answer for region 0's config, which the connect tests expect the setup path to
        // request since no region is stored.
        m_server.respond(QStringLiteral("/api/config/ipsec/0"), 200, "{}");
    }

    void currentRegionStartsFromTheStoredRegionId()
    {
        // With no configId stored, currentRegion reads 0, not nullopt.
        QCOMPARE(KorvaneController().currentRegion(), std::optional<qint64>(0));
        UserDefaults::standard().set(qint64(42), QStringLiteral("configId"));
        QCOMPARE(KorvaneController().currentRegion(), std::optional<qint64>(42));
    }

    void subscriberGetsTheCurrentValueThenEveryAssignment()
    {
        UserDefaults::standard().set(qint64(5), QStringLiteral("configId"));
        KorvaneController controller;
        QList<std::optional<qint64>> seen;
        // observe delivers the current value at once and then every assignment, so assigning 5
        // again is seen a second time.
        observe(&controller, &KorvaneController::currentRegion, &KorvaneController::currentRegionChanged, this,
                [&](std::optional<qint64> value) { seen.append(value); });
        controller.setCurrentRegion(5);
        controller.setCurrentRegion(std::nullopt);
        QCOMPARE(seen, (QList<std::optional<qint64>>{5, 5, std::nullopt}));
    }

    void connectDecision_data()
    {
        QTest::addColumn<NEVPNStatus>("status");
        QTest::addColumn<QString>("subscription");
        QTest::addColumn<int>("action");
        // Connected, connecting and reasserting stop the tunnel whatever the plan; in other states
        // only the expired text opens pricing, and anything else requests the region's config.
        QTest::newRow("connected with an expired plan disconnects") << NEVPNStatus::connected << kExpired << int(Action::stop);
        QTest::newRow("connecting disconnects") << NEVPNStatus::connecting << QStringLiteral("Current Plan: Trial") << int(Action::stop);
        QTest::newRow("reasserting disconnects") << NEVPNStatus::reasserting << QString() << int(Action::stop);
        QTest::newRow("disconnecting with an active plan connects") << NEVPNStatus::disconnecting << QStringLiteral("Current Plan: X") << int(Action::setup);
        QTest::newRow("down with an expired plan opens pricing") << NEVPNStatus::disconnected << kExpired << int(Action::pricing);
        // Even with no plan text yet, the controller connects: only the expired text blocks it.
        QTest::newRow("before the first plan reply connects") << NEVPNStatus::invalid << QString() << int(Action::setup);
    }
    void connectDecision()
    {
        QFETCH(NEVPNStatus, status);
        QFETCH(QString, subscription);
        QFETCH(int, action);

        KorvaneController controller;
        // Status and subscription are set directly rather than through the VPN fake or server
        // replies, so each row tests doConnect's decision alone.
        controller.setConnected(status);
        controller.setSubscription(subscription);
        controller.doConnect();
        settle();

        // Each effect is checked both ways: the expected one happens once and the other two not at
        // all.
        QCOMPARE(m_vpn->fakeConnection()->stops, action == int(Action::stop) ? 1 : 0);
        QCOMPARE(controller.showPricing(), action == int(Action::pricing));
        QCOMPARE(m_server.requestsTo(QStringLiteral("/api/config/ipsec/0")).size(), action == int(Action::setup) ? 1 : 0);
    }

    void regionChoice_data()
    {
        QTest::addColumn<NEVPNStatus>("status");
        QTest::addColumn<QString>("subscription");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<int>("action");
        QTest::newRow("expired plan: pricing, nothing stored") << NEVPNStatus::disconnected << kExpired << false << int(Action::pricing);
        QTest::newRow("trial plan, tunnel down: stores and connects") << NEVPNStatus::disconnected << QStringLiteral("Current Plan: Trial") << true << int(Action::setup);
        QTest::newRow("connected: stores and disconnects") << NEVPNStatus::connected << QStringLiteral("Current Plan: Trial") << true << int(Action::stop);
    }
    void regionChoice()
    {
        QFETCH(NEVPNStatus, status);
        QFETCH(QString, subscription);
        QFETCH(bool, stored);
        QFETCH(int, action);

        // Region 7's config answers with credentials and the server domain, for the rows that
        // reach setup.
        m_server.respond(QStringLiteral("/api/config/ipsec/7"), 200,
                       R"({"radius_login":"u","radius_password":"p","server_domain":"de.example.net"})");
        m_server.respond(QStringLiteral("/api/users/me/regions"), 200,
                       regionArray({regionJson(7, "Germany", "de.example.net", "3")}));
        KorvaneController controller;
        // Loading the list first makes region 7 known; choosing an id that no loaded record has
        // does nothing.
        loadRegionsAndWait(controller);
        // Loading stores region 7 and its server, so a different server and configId are stored
        // afterwards to tell whether the choice writes them.
        Preferences::setServer(QStringLiteral("old.example.net"));
        UserDefaults::standard().set(qint64(1), QStringLiteral("configId"));
        // Requests made while loading are forgotten, so only the config request caused by the
        // choice is counted.
        m_server.clearRequests();
        controller.setConnected(status);
        controller.setSubscription(subscription);

        controller.didSelectRegion(qint64(7));
        settle();

        QCOMPARE(Preferences::server(), std::optional<QString>(stored ? QStringLiteral("de.example.net") : QStringLiteral("old.example.net")));
        QCOMPARE(UserDefaults::standard().integer(QStringLiteral("configId")), stored ? 7 : 1);
        // Region 7 is the only record with a distance, so the loaded list names it with the
        // optimal prefix, and that text is stored; with nothing stored the value reads "VPN".
        QCOMPARE(Preferences::countryConnected(), stored ? QStringLiteral("Optimal region\nGermany") : QStringLiteral("VPN"));
        QCOMPARE(controller.showPricing(), action == int(Action::pricing));
        QCOMPARE(m_vpn->fakeConnection()->stops, action == int(Action::stop) ? 1 : 0);
        QCOMPARE(m_server.requestsTo(QStringLiteral("/api/config/ipsec/7")).size(), action == int(Action::setup) ? 1 : 0);
        // The choice changes configId but not the controller's current region, which stays the 0
        // it read when it was made.
        QCOMPARE(controller.currentRegion(), std::optional<qint64>(0));
    }

    void choosingAnUnknownRegionDoesNothing()
    {
        KorvaneController controller;
        // No list was loaded, so id 99 is unknown: nothing is stored and the VPN manager is never
        // loaded.
        controller.didSelectRegion(qint64(99));
        settle();
        QVERIFY(!Preferences::server());
        QVERIFY(!UserDefaults::standard().contains(QStringLiteral("configId")));
        QVERIFY(!controller.regionById(99));
        QCOMPARE(m_vpn->loads, 0);
    }

    void regionListReplies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("names");      // the list after the reply
        QTest::addColumn<QString>("server");         // stored server afterwards ("-" = untouched)
        QTest::addColumn<qint64>("configId");
        // Two records have a distance of 5 and one none; the expected names put "a", id 1, on top
        // as the optimal region, followed by the others.
        const QByteArray good = regionArray({regionJson(3, "b", "b.example.net", "5"), regionJson(1, "a", "a.example.net", "5"),
                                             regionJson(2, "c", "c.example.net")});
        QByteArray broken = regionArray({regionJson(4, "d", "d.example.net"), regionJson(5, "e", "e.example.net")});
        // Dropping the last record's continent field is what makes that one record bad.
        broken.replace(",\"continent\":\"Europe\"}]", "}]");
        // The first record of the reply, b with id 3, is the one stored in configId and server,
        // not the optimal one.
        QTest::newRow("sorted with the optimal region on top; first element remembered") << good
            << QStringList{QStringLiteral("Optimal region\na"), QStringLiteral("b"), QStringLiteral("c")}
            << QStringLiteral("b.example.net") << qint64(3);
        // With one bad record the list stays as before, yet id 4 and its server, from the first
        // record, are still stored.
        QTest::newRow("one bad record keeps the old list but remembers a server") << broken
            << QStringList{QStringLiteral("Optimal region\nPrevious")} << QStringLiteral("d.example.net") << qint64(4);
        // An empty array empties the list but stores nothing, so configId stays 77 from the first
        // load and the server stays cleared.
        QTest::newRow("empty array: empty list, nothing stored") << QByteArray("[]") << QStringList{} << QStringLiteral("-") << qint64(77);
        QTest::newRow("error object: list kept, nothing stored") << QByteArray(R"({"code":"E0112","message":"x"})")
            << QStringList{QStringLiteral("Optimal region\nPrevious")} << QStringLiteral("-") << qint64(77);
        QTest::newRow("not JSON: list kept, nothing stored") << QByteArray("<html/>")
            << QStringList{QStringLiteral("Optimal region\nPrevious")} << QStringLiteral("-") << qint64(77);
    }
    void regionListReplies()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, names);
        QFETCH(QString, server);
        QFETCH(qint64, configId);

        KorvaneController controller;
        m_server.respond(QStringLiteral("/api/users/me/regions"), 200, regionArray({regionJson(77, "Previous", "p.example.net")}));
        loadRegionsAndWait(controller);
        // The server stored by the first load is cleared so each row shows whether the second
        // reply stores one; configId 77 is kept.
        Preferences::setServer(std::nullopt);

        m_server.respond(QStringLiteral("/api/users/me/regions"), 200, body);
        // Captures output from the second load only; just the non-JSON row checks it.
        StdoutCapture capture;
        loadRegionsAndWait(controller);

        QStringList actual;
        for (const VPNRegion &region : controller.regions())
            actual.append(region.country_name);
        QCOMPARE(actual, names);
        QCOMPARE(Preferences::server(), server == QLatin1String("-") ? std::nullopt : std::optional<QString>(server));
        QCOMPARE(UserDefaults::standard().integer(QStringLiteral("configId")), configId);
        if (body.startsWith('<'))
            QVERIFY(capture.text().contains(QStringLiteral("Error while getting regions: ")));
    }

    void listIsPublishedAfterEachStep()
    {
        // Two records share id 2; "a" with distance 3 becomes optimal, and removing its id takes
        // "c" out too, leaving only "b" below it.
        m_server.respond(QStringLiteral("/api/users/me/regions"), 200,
                         regionArray({regionJson(1, "b", "b.example.net", "9"), regionJson(2, "a", "a.example.net", "3"),
                                      regionJson(2, "c", "c.example.net", "40")}));
        KorvaneController controller;
        QList<QStringList> published;
        // Records each regionsChanged emission as the names in the list at that moment.
        connect(&controller, &KorvaneController::regionsChanged, this, [&](const QList<VPNRegion> &regions) {
            QStringList names;
            for (const VPNRegion &region : regions)
                names.append(region.country_name);
            published.append(names);
        });
        loadRegionsAndWait(controller);
        // Replacement, sort, removal of the optimal id, insertion on top.
        QCOMPARE(published, (QList<QStringList>{{"b", "a", "c"}, {"a", "b", "c"}, {"b"}, {"Optimal region\na", "b"}}));
    }

    void replyAfterTheScreenWentAwayStillRemembersTheRegion()
    {
        m_server.respond(QStringLiteral("/api/users/me/regions"), 200, regionArray({regionJson(31, "Peru", "pe.example.net")}));
        {
            // The controller is destroyed before the reply arrives, yet the reply is still handled
            // and its region and server stored.
            KorvaneController controller;
            controller.loadRegions();
        }
        // QTRY polls while letting the event loop run, so the reply can be handled with no
        // controller left.
        QTRY_COMPARE_WITH_TIMEOUT(UserDefaults::standard().integer(QStringLiteral("configId")), 31, 5000);
        QCOMPARE(Preferences::server(), std::optional<QString>(QStringLiteral("pe.example.net")));
    }

    void regionByIdAnswersTheFirstRecordWithTheId()
    {
        m_server.respond(QStringLiteral("/api/users/me/regions"), 200,
                         regionArray({regionJson(5, "First", "a.example.net"), regionJson(5, "Second", "b.example.net")}));
        KorvaneController controller;
        loadRegionsAndWait(controller);
        // Two records share id 5; the one found is the earlier in the list.
        const auto region = controller.regionById(5);
        QVERIFY(region);
        QCOMPARE(region->server_domain, QStringLiteral("a.example.net"));
    }

    void rememberedServerAndRegionAreStoredInALaterTurn()
    {
        m_server.respond(QStringLiteral("/api/users/me/regions"), 200, regionArray({regionJson(31, "Peru", "pe.example.net")}));
        KorvaneController controller;
        QList<bool> storedWhenPublished;
        // Notes at each non-empty publication whether a server or configId is already stored; the
        // first must be false, so storing comes in a later turn than publishing.
        connect(&controller, &KorvaneController::regionsChanged, this, [&](const QList<VPNRegion> &regions) {
            if (!regions.isEmpty())
                storedWhenPublished << (Preferences::server().has_value()
                                        || UserDefaults::standard().contains(QStringLiteral("configId")));
        });
        loadRegionsAndWait(controller);
        QVERIFY(!storedWhenPublished.isEmpty());
        QCOMPARE(storedWhenPublished.first(), false);
        // By the end of loadRegionsAndWait's settle, both are stored.
        QCOMPARE(UserDefaults::standard().integer(QStringLiteral("configId")), 31);
        QCOMPARE(Preferences::server(), std::optional<QString>(QStringLiteral("pe.example.net")));
    }

    void redemptionTogglesTheAlertFlag()
    {
        Preferences::setEmail(QStringLiteral("user@example.com"));
        m_server.respond(QStringLiteral("/api/codes/applyByEmail"), 200, "{}");
        m_server.respond(QStringLiteral("/api/users/me/plan"), 200, "{}");
        m_server.respond(QStringLiteral("/api/users/me/istrialpossible"), 200, "{}");
        KorvaneController controller;
        controller.setShowAlert(true); // an alert the screen has not taken down yet
        controller.setCode(QStringLiteral("ABC"));
        QSignalSpy alerts(&controller, &KorvaneController::showAlertChanged);
        controller.redeemCode();
        // Starting from true, the first change leaves the flag false, so a redemption flips the
        // flag rather than setting it.
        QVERIFY(alerts.wait(5000));
        QVERIFY(!controller.showAlert());
        // The plan and trial look-ups that follow a redemption end here too.
        QTRY_COMPARE_WITH_TIMEOUT(m_server.requestsTo(QStringLiteral("/api/users/me/istrialpossible")).size(), 1, 5000);
        // Lets the follow-up replies finish before the next test resets the fakes.
        settle();
    }

    void storedServerChoosesTheRegionToRemember()
    {
        // Two records use y.example.net; the stored server picks the first of them, id 2, and is
        // kept as it was.
        m_server.respond(QStringLiteral("/api/users/me/regions"), 200,
                       regionArray({regionJson(1, "A", "x.example.net"), regionJson(2, "B", "y.example.net"), regionJson(3, "C", "y.example.net")}));
        Preferences::setServer(QStringLiteral("y.example.net"));
        KorvaneController controller;
        loadRegionsAndWait(controller);
        QCOMPARE(UserDefaults::standard().integer(QStringLiteral("configId")), 2);
        QCOMPARE(Preferences::server(), std::optional<QString>(QStringLiteral("y.example.net")));
    }

    void statusNotificationIsPublishedAndPrinted_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("line");
        const char *names[] = {"invalid", "disconnected", "connecting", "connected", "reasserting", "disconnecting"};
        // Rows 0 to 5 name each status in enum order; the expected line is the prefix followed by
        // that name.
        for (int i = 0; i < 6; ++i)
            QTest::addRow("%s", names[i]) << i << QStringLiteral("NEVPNConnection.status: ") + QString::fromLatin1(names[i]);
        // A value outside the enum prints "unknown".
        QTest::newRow("out of range") << 9 << QStringLiteral("NEVPNConnection.status: unknown");
    }
    void statusNotificationIsPublishedAndPrinted()
    {
        QFETCH(int, status);
        QFETCH(QString, line);
        KorvaneController controller;
        // viewDidLoad is needed before a status change reaches the controller; settle lets the
        // load finish before output is captured.
        controller.viewDidLoad();
        settle();
        StdoutCapture capture;
        // The controller takes the new status and prints first its number and then the named line.
        m_vpn->fakeConnection()->setStatus(static_cast<NEVPNStatus>(status));
        QCOMPARE(static_cast<int>(controller.connected()), status);
        QCOMPARE(capture.lines(), (QStringList{QString::number(status), line}));
    }

    void viewDidLoadReadsTheStatus_data()
    {
        QTest::addColumn<bool>("profile");
        QTest::addColumn<NEVPNStatus>("expected");
        QTest::newRow("no profile reads disconnected") << false << NEVPNStatus::disconnected;
        QTest::newRow("a profile reads the connection status") << true << NEVPNStatus::connected;
    }
    void viewDidLoadReadsTheStatus()
    {
        QFETCH(bool, profile);
        QFETCH(NEVPNStatus, expected);
        // A stored IKEv2 profile; without one the controller reads disconnected even though the
        // connection says connected.
        if (profile)
            m_vpn->stored = FakeVPNManager::Profile{NEVPNProtocolIKEv2{}, {}, false, QStringLiteral("Korvane"), true};
        // The connection already reads connected before viewDidLoad, so the profile row can only
        // see it by reading the status.
        m_vpn->fakeConnection()->setStatus(NEVPNStatus::connected, false);
        KorvaneController controller;
        StdoutCapture capture;
        controller.viewDidLoad();
        QTRY_COMPARE(controller.connected(), expected);
        // A successful load prints a fixed line, then "debug:" with the status number.
        QCOMPARE(capture.lines(), (QStringList{QStringLiteral("No error from loading VPN viewDidLoad"),
                                               QStringLiteral("debug:  %1").arg(int(expected))}));
        // viewDidLoad leaves the shared VPNHelper using the shared NEVPNManager.
        QCOMPARE(VPNHelper::shared().manager(), NEVPNManager::shared());
    }

    void viewDidLoadPrintsALoadError()
    {
        // A load error is printed as domain, code and quoted message, and the status stays
        // invalid.
        m_vpn->loadError = Error{QStringLiteral("NEVPNErrorDomain"), 1, QStringLiteral("broken")};
        KorvaneController controller;
        StdoutCapture capture;
        controller.viewDidLoad();
        settle();
        QCOMPARE(capture.lines(), QStringList{QStringLiteral("Error Domain=NEVPNErrorDomain Code=1 \"broken\"")});
        QCOMPARE(controller.connected(), NEVPNStatus::invalid);
    }

    void planText_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        // is_unlimited wins over is_trial; status must be exactly "active", otherwise the expired
        // text is set, and a body that is not JSON leaves the text alone.
        QTest::newRow("lifetime wins over trial") << QByteArray(R"({"status":"active","is_unlimited":true,"is_trial":true})") << QStringLiteral("Current Plan: Lifetime");
        // is_trial given as the string "yes" also counts as a trial.
        QTest::newRow("trial") << QByteArray(R"({"status":"active","is_trial":"yes"})") << QStringLiteral("Current Plan: Trial");
        QTest::newRow("named plan") << QByteArray(R"({"status":"active","name":"Yearly"})") << QStringLiteral("Current Plan: Yearly");
        // With neither flag nor a name, the plan text ends right after the prefix.
        QTest::newRow("no name") << QByteArray(R"({"status":"active","is_unlimited":false,"is_trial":false})") << QStringLiteral("Current Plan: ");
        QTest::newRow("status in other case") << QByteArray(R"({"status":"Active","name":"Yearly"})") << kExpired;
        QTest::newRow("no status") << QByteArray(R"({"name":"Yearly"})") << kExpired;
        QTest::newRow("error object") << QByteArray(R"({"errors":{},"message":"nope"})") << kExpired;
        QTest::newRow("not JSON leaves the text") << QByteArray("oops") << QStringLiteral("unchanged");
    }
    void planText()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        m_server.respond(QStringLiteral("/api/users/me/plan"), 200, body);
        m_server.respond(QStringLiteral("/api/users/me/istrialpossible"), 200, "{}");
        KorvaneController controller;
        // Set before the request so the non-JSON row can show the text untouched.
        controller.setSubscription(QStringLiteral("unchanged"));
        controller.showCurrentSubscription();
        // showCurrentSubscription sends two requests, the plan and trial look-ups; waiting for
        // both and settling lets both replies be handled.
        QTRY_COMPARE_WITH_TIMEOUT(m_server.requests().size(), 2, 5000);
        settle();
        QCOMPARE(controller.subscription(), text);
    }

    void trialEligibility_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("before");
        QTest::addColumn<bool>("after");
        // Only JSON true or the exact string "true" set the flag; other strings and a missing key
        // clear it, and an empty body leaves it as it was.
        QTest::newRow("JSON true") << QByteArray(R"({"isTrialPossible":true})") << false << true;
        QTest::newRow("text true") << QByteArray(R"({"isTrialPossible":"true"})") << false << true;
        QTest::newRow("capital True") << QByteArray(R"({"isTrialPossible":"True"})") << true << false;
        QTest::newRow("yes") << QByteArray(R"({"isTrialPossible":"yes"})") << true << false;
        QTest::newRow("missing") << QByteArray("{}") << true << false;
        QTest::newRow("no document keeps the flag") << QByteArray("") << true << true;
    }
    void trialEligibility()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, before);
        QFETCH(bool, after);
        m_server.respond(QStringLiteral("/api/users/me/plan"), 200, "{}");
        m_server.respond(QStringLiteral("/api/users/me/istrialpossible"), 200, body);
        KorvaneController controller;
        controller.setIsTrialPossible(before);
        controller.showCurrentSubscription();
        QTRY_COMPARE_WITH_TIMEOUT(m_server.requests().size(), 2, 5000);
        settle();
        QCOMPARE(controller.isTrialPossible(), after);
        const auto trial = m_server.requestsTo(QStringLiteral("/api/users/me/istrialpossible"));
        // The trial request is multipart form data whose uid field holds the literal "String", and
        // it carries a Bearer token.
        QVERIFY(trial.first().body.contains("name=\"uid\"\r\n\r\nString\r\n"));
        QVERIFY(trial.first().header(QStringLiteral("Authorization")).value_or(QString()).startsWith(QStringLiteral("Bearer ")));
    }

    void redemptionMessage_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        // A 200 status means success whatever the body; other statuses pick the message by the
        // string code, and a numeric code, no code or a non-JSON body gives the generic message.
        QTest::newRow("200 ignores the code") << 200 << QByteArray(R"({"code":"E0142"})") << QStringLiteral("The code has been applied successfully.");
        QTest::newRow("200 without JSON") << 200 << QByteArray("") << QStringLiteral("The code has been applied successfully.");
        QTest::newRow("incorrect") << 400 << QByteArray(R"({"code":"E0141"})") << QStringLiteral("The code is incorrect. Please try again.");
        QTest::newRow("already used") << 400 << QByteArray(R"({"code":"E0142"})") << QStringLiteral("This code has already been used.");
        QTest::newRow("invalid") << 422 << QByteArray(R"({"code":"E0143"})") << QStringLiteral("This code is invalid. Please get in touch with support.");
        QTest::newRow("numeric code") << 400 << QByteArray(R"({"code":141})") << QStringLiteral("Error. Please try again.");
        QTest::newRow("no code") << 500 << QByteArray(R"({"message":"x"})") << QStringLiteral("Error. Please try again.");
        QTest::newRow("HTML page") << 502 << QByteArray("<html/>") << QStringLiteral("Error. Please try again.");
    }
    void redemptionMessage()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        Preferences::setEmail(QStringLiteral("user@example.com"));
        m_server.respond(QStringLiteral("/api/codes/applyByEmail"), status, body);
        m_server.respond(QStringLiteral("/api/users/me/plan"), 200, "{}");
        m_server.respond(QStringLiteral("/api/users/me/istrialpossible"), 200, "{}");
        KorvaneController controller;
        // The surrounding spaces are kept: the request body is checked for the code exactly as
        // typed.
        controller.setCode(QStringLiteral(" ABC-123 "));
        QSignalSpy alerts(&controller, &KorvaneController::showAlertChanged);
        controller.redeemCode();
        QVERIFY(alerts.wait(5000));
        settle();
        QCOMPARE(controller.redeemAlertMessage(), message);
        // Exactly one alert change, and it leaves showAlert true.
        QCOMPARE(alerts.size(), 1);
        QVERIFY(controller.showAlert());
        const auto redeem = m_server.requestsTo(QStringLiteral("/api/codes/applyByEmail"));
        QCOMPARE(redeem.size(), 1);
        QVERIFY(redeem.first().body.contains("name=\"code\"\r\n\r\n ABC-123 \r\n"));
        // The redemption goes by email with no Authorization header, unlike the trial look-up.
        QVERIFY(!redeem.first().header(QStringLiteral("Authorization")));
        // Whatever the outcome, one plan and one trial request follow the redemption.
        QCOMPARE(m_server.requestsTo(QStringLiteral("/api/users/me/plan")).size(), 1);
        QCOMPARE(m_server.requestsTo(QStringLiteral("/api/users/me/istrialpossible")).size(), 1);
    }

    void redemptionWithoutStoredEmailErasesTheAccountAndStops()
    {
        // A token and password are stored, but no email.
        Preferences::setToken(QStringLiteral("t"));
        Preferences::setPassword(QStringLiteral("p"));
        KorvaneController controller;
        controller.redeemCode();
        settle();
        // Without an email, redemption erases the token and password, stops the tunnel once, sends
        // no request and raises no alert.
        QVERIFY(!Preferences::token());
        QVERIFY(!Preferences::password());
        QCOMPARE(m_vpn->fakeConnection()->stops, 1);
        QVERIFY(m_server.requests().isEmpty());
        QVERIFY(!controller.showAlert());
    }
};

QTEST_GUILESS_MAIN(TestKorvaneController)
#include "tst_korvane_controller.moc"
