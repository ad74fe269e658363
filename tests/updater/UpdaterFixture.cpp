/*
 * Builds each updater under test from a configuration that points at a temporary cache folder,
 * with a recording driver and a fake installer whose raw pointers the fixture keeps while the
 * updater owns them. The helpers then start a check or an install and wait on the driver's log,
 * each for at most 15 s.
 */
#include "UpdaterFixture.h"

#include "TestUpdate.h"
#include "platform/settings/UserDefaults.h"

#include <QDir>
#include <QtTest>

using Kind = RecordingUserDriver::Kind;

void UpdaterFixture::setUpUpdater()
{
    m_defaults = std::make_unique<ScopedUserDefaults>();
    m_cache = std::make_unique<QTemporaryDir>();
    // No automatic check interferes unless a test turns them on; not the first start.
    UserDefaults::standard().set(false, QString(Updater::Keys::automaticallyChecksForUpdates));
    UserDefaults::standard().set(true, QString(Updater::Keys::hasStartedBefore));
}

void UpdaterFixture::tearDownUpdater()
{
    // The updater goes first, while the defaults and the cache folder it was built with still
    // exist.
    m_updater.reset();
    m_defaults.reset();
    m_cache.reset();
}

UpdaterConfiguration UpdaterFixture::configurationFor(const QUrl &feedUrl, const QString &runningVersion) const
{
    UpdaterConfiguration configuration;
    configuration.feedUrl = feedUrl;
    configuration.publicKey = TestUpdate::publicKey();
    configuration.runningVersion = runningVersion;
    configuration.cacheDirectory = m_cache->filePath(QStringLiteral("updates"));
    configuration.requestTimeoutMs = 10000;
    return configuration;
}

Updater &UpdaterFixture::makeUpdater(UpdaterConfiguration configuration, bool start)
{
    // The old updater is destroyed before the new one is made, so two never run at once; m_driver
    // and m_installer then point into the new one only.
    m_updater.reset();
    auto driver = std::make_unique<RecordingUserDriver>();
    auto installer = std::make_unique<FakePackageInstaller>();
    m_driver = driver.get();
    m_installer = installer.get();
    m_updater = std::make_unique<Updater>(std::move(configuration), std::move(driver), std::move(installer));
    if (start)
        m_updater->start();
    return *m_updater;
}

bool UpdaterFixture::checkUntil(Kind kind)
{
    m_updater->checkForUpdates();
    // has() looks at the whole log, so an event of this kind left over from an earlier check also
    // ends the wait.
    return QTest::qWaitFor([&] { return m_driver->has(kind); }, 15000);
}

bool UpdaterFixture::backgroundCheckEndsSilently()
{
    // The spy exists before the check starts, so a finish signalled during the call itself is
    // still caught.
    QSignalSpy finished(m_updater.get(), &Updater::checkFinished);
    m_updater->checkForUpdatesInBackground();
    const bool began = !m_updater->canCheckForUpdates();
    return began && finished.wait(15000) && m_driver->events().isEmpty();
}

QStringList UpdaterFixture::cachedFiles() const
{
    return QDir(m_cache->filePath(QStringLiteral("updates"))).entryList(QDir::Files);
}

QString UpdaterFixture::installRefusal(const UpdaterConfiguration &configuration)
{
    makeUpdater(configuration);
    if (!checkUntil(Kind::UpdateFound))
        return QStringLiteral("(no update was offered)");
    m_driver->choose(UpdateChoice::Install);
    if (!QTest::qWaitFor([&] { return m_driver->has(Kind::Error) || m_driver->has(Kind::InstallResult); }, 15000))
        return QStringLiteral("(no answer)");
    // Any sign of installing counts as installed: no error shown, an Installing step, or a call
    // that reached the fake installer.
    if (!m_driver->has(Kind::Error) || m_driver->has(Kind::Installing) || !m_installer->calls.isEmpty())
        return QStringLiteral("(installed)");
    if (!cachedFiles().isEmpty())
        return QStringLiteral("(left in the cache: %1)").arg(cachedFiles().join(QLatin1String(", ")));
    return m_driver->last(Kind::Error)->text;
}
