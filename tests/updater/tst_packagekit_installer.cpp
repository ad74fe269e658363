/*
 * Tests PackageKitInstaller, which hands a package file to PackageKit over D-Bus and, when that
 * interface is not there, opens the file's folder instead. A PackageKitMock serves PackageKit's
 * session interface on the test bus and records each call. OpenedUrls stands in for the desktop's
 * file handler, so opening a folder is recorded rather than shown. initTestCase writes a small
 * file to install and registers the handler, init clears the recorded URLs, and the private
 * install() runs one install and waits for its result, which comes asynchronously.
 */
#include "PackageKitMock.h"
#include "updater/PackageKitInstaller.h"

#include <QDesktopServices>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

// Receives the URLs the installer opens instead of a file manager.
class OpenedUrls : public QObject
{
    Q_OBJECT
public:
    // Every URL opened for the file scheme since init, in order.
    QList<QUrl> urls;
public Q_SLOTS:
    // QDesktopServices calls this slot by the name given in setUrlHandler, so it has to stay a
    // slot named open.
    void open(const QUrl &url) { urls.append(url); }
};

// The PackageKit installer against PackageKit's session interface served by dbusmock on the
// test session bus, and without it.
class TestPackageKitInstaller : public QObject
{
    Q_OBJECT
private:
    // Holds the package file for the whole test case; it is removed together with this object.
    QTemporaryDir m_dir;
    // Absolute path of the written package, which is what PackageKit is expected to receive.
    QString m_package;
    OpenedUrls m_opened;

    // Runs one install with a fresh installer and gives back its result, or nullopt if none
    // arrives within 15 s, so callers fail on QVERIFY(result) instead of hanging.
    std::optional<InstallResult> install()
    {
        PackageKitInstaller installer;
        std::optional<InstallResult> result;
        installer.install(m_package, [&result](const InstallResult &r) { result = r; });
        // An answer given before install() returns is only warned about, so the rest of the test
        // still checks what it says.
        if (result)
            qWarning("install() answered from inside the call");
        if (!QTest::qWaitFor([&] { return result.has_value(); }, 15000))
            return std::nullopt;
        return result;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A real PackageKit already on this bus would answer instead of the mock, so the case does
        // not run at all then.
        QVERIFY(!PackageKitMock::isOnBus());
        m_package = m_dir.filePath(QStringLiteral("korvane-1.1.0.deb"));
        QFile file(m_package);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The contents are never inspected here; only the file's path is handed on.
        file.write("package");
        // From here on, a file: URL opened through QDesktopServices goes to m_opened.open instead
        // of the desktop.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_opened, "open");
    }

    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

    void init() { m_opened.urls.clear(); }

    void packageGoesToInstallPackageFiles()
    {
        PackageKitMock packageKit;
        QVERIFY2(packageKit.start(), qPrintable(packageKit.errorString()));
        // Without code the mock's InstallPackageFiles succeeds, as the Installed outcome below
        // shows.
        QVERIFY(packageKit.setInstallPackageFiles());
        const auto result = install();
        QVERIFY(result);
        QCOMPARE(result->outcome, InstallResult::Outcome::Installed);
        const auto calls = packageKit.installCalls();
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.constFirst().files, QStringList{m_package});
        // The interaction hint the call carried must ask PackageKit to show its confirmation
        // before installing.
        QVERIFY(calls.constFirst().interaction.contains(QLatin1String("show-confirm-install")));
        QVERIFY(m_opened.urls.isEmpty());
    }

    void installerErrorsAreReported_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("detail");
        // Each row's code is Python that dbusmock runs as the method's body, raising a D-Bus
        // error. The error's name selects the outcome and its message becomes the result's detail.
        QTest::newRow("cancelled by the user")
            << "raise dbus.exceptions.DBusException('Aborted by user', name='org.freedesktop.PackageKit.Modify.Cancelled')"
            << int(InstallResult::Outcome::Cancelled) << "Aborted by user";
        QTest::newRow("failed")
            << "raise dbus.exceptions.DBusException('Dependency missing', name='org.freedesktop.PackageKit.Modify.Failed')"
            << int(InstallResult::Outcome::Failed) << "Dependency missing";
    }
    void installerErrorsAreReported()
    {
        QFETCH(QString, code);
        QFETCH(int, outcome);
        QFETCH(QString, detail);
        PackageKitMock packageKit;
        QVERIFY2(packageKit.start(), qPrintable(packageKit.errorString()));
        QVERIFY(packageKit.setInstallPackageFiles(code));
        const auto result = install();
        QVERIFY(result);
        QCOMPARE(int(result->outcome), outcome);
        QCOMPARE(result->detail, detail);
        QVERIFY(m_opened.urls.isEmpty()); // a failed installer is no reason to open the folder
    }

    void withoutTheInterfaceTheFolderIsOpened_data()
    {
        QTest::addColumn<bool>("serviceRunning"); // running, but without InstallPackageFiles
        QTest::newRow("no service") << false;
        // The service is on the bus but has no InstallPackageFiles, and that is handled exactly
        // like no service at all.
        QTest::newRow("no such method") << true;
    }
    void withoutTheInterfaceTheFolderIsOpened()
    {
        QFETCH(bool, serviceRunning);
        PackageKitMock packageKit;
        if (serviceRunning)
            QVERIFY2(packageKit.start(), qPrintable(packageKit.errorString()));
        const auto result = install();
        QVERIFY(result);
        QCOMPARE(result->outcome, InstallResult::Outcome::FolderOpened);
        // The detail names the folder holding the package, and that folder is the only URL opened.
        QCOMPARE(result->detail, m_dir.path());
        QCOMPARE(m_opened.urls, QList<QUrl>{QUrl::fromLocalFile(m_dir.path())});
    }

    void folderThatCannotBeOpenedIsAFailure()
    {
        // With no handler registered, the open request falls through to the platform.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        // No handler, and the offscreen platform opens nothing: that is reported, not hidden.
        const auto result = install();
        // Restored before any check, so a failing QVERIFY below cannot leave the later tests
        // without the handler.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_opened, "open");
        QVERIFY(result);
        // On a desktop that can open folders the result is a success, which says nothing about the
        // failure path, so the test skips.
        if (result->outcome == InstallResult::Outcome::FolderOpened)
            QSKIP("this machine has a program that opens folders");
        QCOMPARE(result->outcome, InstallResult::Outcome::Failed);
        // The failure's detail names the folder that could not be opened.
        QVERIFY(result->detail.contains(m_dir.path()));
    }
};

// QDesktopServices needs a GUI application object, so this test uses the full main.
QTEST_MAIN(TestPackageKitInstaller)
#include "tst_packagekit_installer.moc"
