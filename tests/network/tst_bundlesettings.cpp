#include "core/network/BundleSettings.h"
#include "core/network/Client.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

class TestBundleSettings : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs first: nothing has been loaded yet, so the file beside the build is found.
    void installedFileIsFoundBesideTheExecutable()
    {
        const QString expected = QDir::cleanPath(qEnvironmentVariable("KORVANE_BINARY_DIR") + QStringLiteral("/bundle/korvane-bundle.ini"));
        QVERIFY(BundleSettings::searchPaths().contains(expected));
        QCOMPARE(BundleSettings::loadedPath(), expected);
        QSettings shipped(expected, QSettings::IniFormat);
        QCOMPARE(BundleSettings::serverPath(), shipped.value(QStringLiteral("Service/ServerPath")).toString());
        QVERIFY(BundleSettings::serverPath().startsWith(QLatin1String("https://")));
        QVERIFY(BundleSettings::serverPath().endsWith(QLatin1String("/api/")));
        QCOMPARE(Client::serverPath(), BundleSettings::serverPath());
        QVERIFY(!BundleSettings::webHost().isEmpty());
        QVERIFY(BundleSettings::supportEmail().contains(QLatin1Char('@')));
        QCOMPARE(BundleSettings::updaterFeedUrl(), shipped.value(QStringLiteral("Updater/FeedURL")).toString());
        QVERIFY(BundleSettings::updaterFeedUrl().startsWith(QLatin1String("https://")));
    }

    void loadReplacesTheValues()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("korvane-bundle.ini"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Service]\nServerPath=http://127.0.0.1:8123/api/\nWebHost=http://127.0.0.1:8124\nSupportEmail=help@example.org\n"
                   "[Updater]\nFeedURL=http://127.0.0.1:8123/appcast.xml\nPublicKey=bm90IGEga2V5\n");
        file.close();

        QVERIFY(BundleSettings::load(path));
        QCOMPARE(BundleSettings::serverPath(), QStringLiteral("http://127.0.0.1:8123/api/"));
        QCOMPARE(BundleSettings::webHost(), QStringLiteral("http://127.0.0.1:8124"));
        QCOMPARE(BundleSettings::supportEmail(), QStringLiteral("help@example.org"));
        QCOMPARE(BundleSettings::updaterFeedUrl(), QStringLiteral("http://127.0.0.1:8123/appcast.xml"));
        QCOMPARE(BundleSettings::updaterPublicKey(), QStringLiteral("bm90IGEga2V5"));
        QCOMPARE(Client::serverPath(), QStringLiteral("http://127.0.0.1:8123/api/"));
    }

    void unreadableOrIncompleteFileLeavesTheValuesAlone()
    {
        const QString before = BundleSettings::serverPath();
        QTemporaryDir dir;
        QVERIFY(!BundleSettings::load(dir.filePath(QStringLiteral("absent.ini"))));
        const QString path = dir.filePath(QStringLiteral("partial.ini"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Service]\nWebHost=http://elsewhere\n");
        file.close();
        QVERIFY(!BundleSettings::load(path));
        QCOMPARE(BundleSettings::serverPath(), before);
    }
};

QTEST_GUILESS_MAIN(TestBundleSettings)
#include "tst_bundlesettings.moc"
