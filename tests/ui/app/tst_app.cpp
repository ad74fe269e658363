#include "core/network/BundleSettings.h"
#include "core/store/Preferences.h"
#include "support/EraseStoredAccount.h"
#include "support/FakeHostResolver.h"
#include "support/NetworkManagerMock.h"
#include "platform/settings/UserDefaults.h"
#include "platform/vpn/NetworkManagerProfile.h"
#include "support/ScopedUserDefaults.h"
#include "support/StandinProcess.h"
#include "ui/AppDelegate.h"
#include "ui/ContentView.h"
#include "ui/KorvaneApp.h"
#include "ui/LoginView.h"
#include "ui/PasswordField.h"
#include "ui/RegionListModel.h"
#include "ui/VPNMainView.h"
#include "updater/Updater.h"

#include <QAction>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

constexpr const char *nmService = "org.freedesktop.NetworkManager";
// NMActiveConnectionState
constexpr uint activated = 2;
// The stand-in's region whose credentials name the tunnel environment's responder.
constexpr qint64 responderRegion = 9001;

QString env(const char *name)
{
    return qEnvironmentVariable(name);
}

// Inside tests/tunnel/tunnel-env.sh the real NetworkManager, a strongSwan responder and the
// stand-in service on the client side's loopback are there; elsewhere NetworkManager's D-Bus
// API comes from dbusmock (scripts/with-test-env.sh) and the test starts its own stand-in.
bool inTunnelEnvironment()
{
    return !env("KORVANE_TUNNEL_ENV").isEmpty() && !env("KORVANE_TUNNEL_STANDIN_URL").isEmpty();
}

// One call to NetworkManager on the system bus (plain messages: no introspected interfaces,
// whose cached meta-objects would outlive the test); its first return value, or none.
QVariant callNetworkManager(const QString &path, const QString &interface, const QString &method,
                            const QVariantList &arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(nmService), path, interface, method);
    call.setArguments(arguments);
    const QDBusMessage reply = QDBusConnection::systemBus().call(call, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().first();
}

QVariant nmProperty(const QString &path, const QString &interface, const QString &name)
{
    return callNetworkManager(path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"), {interface, name})
        .value<QDBusVariant>()
        .variant();
}

// The stored NetworkManager connection with `uuid`: its object path, or empty.
QString storedConnection(const QString &uuid)
{
    return callNetworkManager(QStringLiteral("/org/freedesktop/NetworkManager/Settings"),
                              QStringLiteral("org.freedesktop.NetworkManager.Settings"), QStringLiteral("GetConnectionByUuid"),
                              {uuid})
        .value<QDBusObjectPath>()
        .path();
}

// The state of NetworkManager's active connection for the profile with `uuid`, or no value
// when none is active.
std::optional<uint> activeConnectionState(const QString &uuid)
{
    const QVariant list = nmProperty(QStringLiteral("/org/freedesktop/NetworkManager"),
                                     QStringLiteral("org.freedesktop.NetworkManager"), QStringLiteral("ActiveConnections"));
    QList<QDBusObjectPath> paths;
    if (list.canConvert<QDBusArgument>())
        list.value<QDBusArgument>() >> paths;
    const QString interface = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
    for (const QDBusObjectPath &path : paths) {
        if (nmProperty(path.path(), interface, QStringLiteral("Uuid")).toString() == uuid)
            return nmProperty(path.path(), interface, QStringLiteral("State")).toUInt();
    }
    return std::nullopt;
}

} // namespace

// The whole application as a user meets it: started as main() starts it, against the stand-in
// service, the test session's keyring and NetworkManager (dbusmock's, or the real one with a
// real IKEv2 tunnel inside tests/tunnel/tunnel-env.sh), driven with keys and mouse clicks.
class TstApp : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    ScopedUserDefaults m_defaults;
    std::unique_ptr<StandinProcess> m_standin;


    // Runs ping against the responder's inner address, which answers only through the tunnel,
    // without blocking the application's loop.
    static bool innerAddressAnswers(int count)
    {
        QProcess ping;
        ping.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        ping.start(QStringLiteral("ping"), {QStringLiteral("-c"), QString::number(count), QStringLiteral("-W"), QStringLiteral("2"),
                                            env("KORVANE_TUNNEL_INNER_ADDRESS")});
        if (!QTest::qWaitFor([&] { return ping.state() == QProcess::NotRunning; }, (count + 2) * 2000)) {
            ping.kill();
            ping.waitForFinished();
            return false;
        }
        return ping.exitStatus() == QProcess::NormalExit && ping.exitCode() == 0;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QString origin;
        if (inTunnelEnvironment()) {
            origin = env("KORVANE_TUNNEL_STANDIN_URL");
        } else {
            m_standin = std::make_unique<StandinProcess>();
            QVERIFY2(m_standin->isRunning(), qPrintable(m_standin->errorString()));
            origin = m_standin->baseUrl();
            origin.chop(QStringLiteral("/api/").size());
        }
        QVERIFY(origin.startsWith(QStringLiteral("http://127.0.0.1:")));

        // The bundle file of an installation, every service address on the stand-in.
        const QString bundle = m_dir.filePath(QStringLiteral("korvane-bundle.ini"));
        QFile file(bundle);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("[Service]\nServerPath=%1/api/\nWebHost=%1\nSupportEmail=support@korvane.io\n"
                                  "[CrashReporting]\nEndpoint=%1/api/crash-reports\nEnabled=false\n"
                                  "[Updater]\nFeedURL=%1/appcast.xml\n")
                       .arg(origin)
                       .toUtf8());
        file.close();
        QVERIFY(BundleSettings::load(bundle));
        // The stand-in's feed offers an update, whose window would come up at launch: the
        // updater has its own tests, this user has turned the automatic check off.
        UserDefaults::standard().set(false, QString(Updater::Keys::automaticallyChecksForUpdates));
        eraseStoredAccount();
        // A first launch: no profile of ours yet (tests before this one may have left theirs
        // in the shared NetworkManager stand-in).
        if (!inTunnelEnvironment())
            NetworkManagerMock::reset();
        QVERIFY(storedConnection(NetworkManagerProfile::uuid()).isEmpty());
        if (inTunnelEnvironment()) {
            // The stand-in lists the responder's region first, so a fresh client remembers it
            // and a click on it changes nothing: this user last used the service's next region.
            QFile regions(env("KORVANE_SOURCE_DIR") + QStringLiteral("/tools/standin/fixtures/regions.json"));
            QVERIFY(regions.open(QIODevice::ReadOnly));
            const QString server = QJsonDocument::fromJson(regions.readAll()).array().first()[QStringLiteral("server_domain")].toString();
            QVERIFY(!server.isEmpty());
            Preferences::setServer(server);
        }
    }

    void cleanupTestCase()
    {
        eraseStoredAccount();
    }

    void aUserLogsInConnectsToAChosenRegionDisconnectsAndLogsOut()
    {
        const bool tunnel = inTunnelEnvironment();
        // The stand-in's servers have names no DNS here knows; outside the tunnel environment
        // (whose client side has them in its hosts file) they resolve to a documentation address.
        if (!tunnel)
            FakeHostResolver::install()->otherNames = {QStringLiteral("192.0.2.10")};
        const QString profile = NetworkManagerProfile::uuid();

        // Started as main() starts it.
        KorvaneApp app;
        app.appDelegate()->applicationWillFinishLaunching();
        app.body();
        QMainWindow *window = app.contentWindow();
        QVERIFY(window && window->isVisible());
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        ContentView *content = app.contentView();
        QVERIFY(content);

        // The log-in screen: type the demo account, press Return.
        QTRY_VERIFY(qobject_cast<LoginView *>(content->screen()));
        QPointer<QWidget> login = content->screen();
        auto *email = login->findChild<QLineEdit *>(QStringLiteral("emailField"));
        auto *password = login->findChild<PasswordField *>(QStringLiteral("passwordField"));
        QVERIFY(email && password);
        QTRY_VERIFY_WITH_TIMEOUT(email->isVisible() && password->isVisible(), 10000);
        QTest::mouseClick(email, Qt::LeftButton);
        QTRY_VERIFY(email->hasFocus());
        QTest::keyClicks(email, QStringLiteral("demo@korvane.io"));
        QTest::mouseClick(password->lineEdit(), Qt::LeftButton);
        QTRY_VERIFY(password->lineEdit()->hasFocus());
        QTest::keyClicks(password->lineEdit(), QStringLiteral("korvane-demo"));
        QTest::keyClick(password->lineEdit(), Qt::Key_Return);

        // The main screen takes its place.
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<VPNMainView *>(content->screen()), 10000);
        QTRY_VERIFY(!login);
        QPointer<QWidget> main = content->screen();
        QCOMPARE(Preferences::email(), std::optional<QString>(QStringLiteral("demo@korvane.io")));
        auto *accountButton = main->findChild<QToolButton *>(QStringLiteral("accountMenuButton"));
        QVERIFY(accountButton);
        QTRY_COMPARE(accountButton->text(), QStringLiteral("demo@korvane.io"));

        // Pick a region with a click on its row: the responder's inside the tunnel environment,
        // else one down the list (the first row is the optimal region, which is remembered).
        auto *list = main->findChild<QListView *>(QStringLiteral("regionList"));
        QVERIFY(list);
        QAbstractItemModel *rows = list->model();
        QTRY_VERIFY_WITH_TIMEOUT(rows->rowCount() > 4, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(Preferences::configId() != 0, 10000);
        QModelIndex chosen;
        for (int row = tunnel ? 0 : 3; row < rows->rowCount() && !chosen.isValid(); ++row) {
            const QModelIndex index = rows->index(row, 0);
            const qint64 id = index.data(RegionListModel::RegionIdRole).toLongLong();
            if (tunnel ? id == responderRegion : id != Preferences::configId())
                chosen = index;
        }
        QVERIFY(chosen.isValid());
        const qint64 regionId = chosen.data(RegionListModel::RegionIdRole).toLongLong();
        const QString regionName = chosen.data(RegionListModel::CountryNameRole).toString();
        QVERIFY(!regionName.isEmpty());
        list->scrollTo(chosen);
        const QRect rowRect = list->visualRect(chosen);
        QVERIFY(list->viewport()->rect().contains(rowRect.center()));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, rowRect.center());

        // The VPN connection is activated through NetworkManager and the caption says where.
        auto *caption = main->findChild<QLabel *>(QStringLiteral("statusCaption"));
        QVERIFY(caption);
        QTRY_COMPARE_WITH_TIMEOUT(caption->text(), QStringLiteral("Connected to ") + regionName, 20000);
        QCOMPARE(Preferences::configId(), regionId);
        QVERIFY(!storedConnection(profile).isEmpty());
        QCOMPARE(activeConnectionState(profile), std::optional<uint>(activated));
        if (tunnel) {
            QCOMPARE(Preferences::server(), std::optional<QString>(env("KORVANE_TUNNEL_SERVER_NAME")));
            QVERIFY2(innerAddressAnswers(3), "no answer through the tunnel");
        }

        // The big button disconnects.
        auto *button = main->findChild<QAbstractButton *>(QStringLiteral("connectButton"));
        QVERIFY(button);
        QCOMPARE(button->accessibleName(), caption->text());
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(caption->text(), QStringLiteral("Not Connected"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(activeConnectionState(profile), std::nullopt, 10000);
        if (tunnel)
            QVERIFY(!innerAddressAnswers(1));
        QVERIFY(!storedConnection(profile).isEmpty());

        // "Log out" in the account menu: the log-in screen returns, the profile is removed.
        auto *menu = main->findChild<QMenu *>(QStringLiteral("accountMenu"));
        QVERIFY(menu);
        QAction *logOut = menu->findChild<QAction *>(QStringLiteral("menuLogOut"));
        QVERIFY(logOut && logOut->text() == QStringLiteral("Log out"));
        bool chose = false;
        // The menu runs its own loop while it is open: choose the item from a timer in it.
        QTimer chooser;
        connect(&chooser, &QTimer::timeout, this, [&] {
            if (!menu->isVisible())
                return;
            chooser.stop();
            QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(logOut).center());
            chose = true;
        });
        chooser.start(10);
        QTest::mouseClick(accountButton, Qt::LeftButton);
        QTRY_VERIFY(chose);
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<LoginView *>(content->screen()), 10000);
        QTRY_VERIFY(!main);
        QCOMPARE(Preferences::token(), std::nullopt);
        QCOMPARE(Preferences::email(), std::nullopt);
        QTRY_VERIFY_WITH_TIMEOUT(storedConnection(profile).isEmpty(), 10000);
        QCOMPARE(activeConnectionState(profile), std::nullopt);
    }
};

QTEST_MAIN(TstApp)
#include "tst_app.moc"
