#pragma once

#include "FakePackageInstaller.h"
#include "RecordingUserDriver.h"
#include "support/ScopedUserDefaults.h"
#include "updater/Updater.h"

#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

// An updater under test, with a recording user driver and a fake installer, its own user
// defaults and an empty cache folder. A test class derives from it and calls setUpUpdater()
// before each test and tearDownUpdater() after it.
class UpdaterFixture
{
protected:
    // Fresh defaults (automatic checks off, not the first start) and an empty cache.
    void setUpUpdater();
    void tearDownUpdater();

    // A configuration for `feedUrl` with the test update key and the cache folder.
    UpdaterConfiguration configurationFor(const QUrl &feedUrl, const QString &runningVersion) const;
    // Replaces the updater under test (started unless `start` is false).
    Updater &makeUpdater(UpdaterConfiguration configuration, bool start = true);

    // A user check that ends with the driver showing `kind`.
    bool checkUntil(RecordingUserDriver::Kind kind);
    // An automatic check: true when it began (the command disabled), ended within 15 s and
    // showed nothing.
    bool backgroundCheckEndsSilently();
    QStringList cachedFiles() const;
    // What Install ends with when the package may not be installed: the error shown, after
    // which nothing reached the installer and nothing is left in the cache (otherwise a text in
    // parentheses that says what happened instead).
    QString installRefusal(const UpdaterConfiguration &configuration);

    std::unique_ptr<ScopedUserDefaults> m_defaults;
    std::unique_ptr<QTemporaryDir> m_cache;
    std::unique_ptr<Updater> m_updater;
    RecordingUserDriver *m_driver = nullptr;
    FakePackageInstaller *m_installer = nullptr;
};
