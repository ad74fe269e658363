/*
 * Runs the keychain with DBUS_SESSION_BUS_ADDRESS pointing at a socket path that is never created,
 * and with HOME, the XDG folders and the working folder all moved into a temporary root. The tests
 * then check that reads give no value, every write prints a NotAvailable line, errors carry the
 * keychain domain and status code, the device identifier is derived again on every call, and
 * references can neither be made nor resolved. initTestCase must run before anything connects to a
 * bus. cleanupTestCase walks the root at the end and fails if any file was written there.
 */
#include "core/store/Preferences.h"
#include "core/store/VPNKeychain.h"
#include "platform/keychain/KeychainBackend.h"
#include "support/FixedSerialNumberSource.h"
#include "support/StdoutCapture.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QtTest>

namespace {
using Setter = void (*)(const std::optional<QString> &);
using Getter = std::optional<QString> (*)();
// Pairs the getter and setter of one Preferences item so a single data-driven test covers all six
// items.
struct Item {
    Getter get;
    Setter set;
};
} // namespace
// Needed so Item can be used as a QTest data column.
Q_DECLARE_METATYPE(Item)

// The keychain of a process whose session bus address leads nowhere: nothing can be read,
// every write reports why, and nothing is written anywhere else instead.
class TestKeychainWithoutBus : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;
    // Working folder at start, restored in cleanupTestCase before the root is scanned.
    QString m_previousDirectory;

    // Expected printed line: the prefix followed by the backend's message for NotAvailable.
    static QString notAvailable(const char *prefix)
    {
        return QString::fromLatin1(prefix) + KeychainBackend::statusMessage(KeychainBackend::NotAvailable);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        // Every place a fallback could write to lies under the root, which must stay empty.
        for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
            // E.g. XDG_CONFIG_HOME becomes <root>/xdg_config_home, created empty so only files
            // written later are counted.
            const QString path = m_root.filePath(QString::fromLatin1(name).toLower());
            QVERIFY(QDir().mkpath(path));
            qputenv(name, path.toLocal8Bit());
        }
        // The socket path lies inside the root and is never created, so every connection attempt
        // fails.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + m_root.filePath(QStringLiteral("no-such-bus")).toLocal8Bit());
        qunsetenv("DISPLAY");
        m_previousDirectory = QDir::currentPath();
        // Relative writes would also land under the root and be caught.
        QVERIFY(QDir::setCurrent(m_root.path()));
    }

    void cleanupTestCase()
    {
        SerialNumberSource::install(nullptr);
        QDir::setCurrent(m_previousDirectory);
        QStringList written;
        // Hidden and System flags catch dot files and sockets too; only files are listed, so the
        // folders made in initTestCase do not count.
        QDirIterator it(m_root.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            written << it.next();
        QCOMPARE(written, QStringList());
    }

    void itemsReadAsNoValue()
    {
        QCOMPARE(Preferences::token(), std::nullopt);
        QCOMPARE(Preferences::email(), std::nullopt);
        QCOMPARE(Preferences::password(), std::nullopt);
        QCOMPARE(Preferences::server(), std::nullopt);
        QCOMPARE(Preferences::vpnUsername(), std::nullopt);
        QCOMPARE(Preferences::vpnPassword(), std::nullopt);
    }

    void everyWritePrintsWhyItFailed_data()
    {
        QTest::addColumn<Item>("item");
        QTest::newRow("token") << Item{&Preferences::token, &Preferences::setToken};
        QTest::newRow("email") << Item{&Preferences::email, &Preferences::setEmail};
        QTest::newRow("password") << Item{&Preferences::password, &Preferences::setPassword};
        QTest::newRow("server") << Item{&Preferences::server, &Preferences::setServer};
        QTest::newRow("vpnUsername") << Item{&Preferences::vpnUsername, &Preferences::setVpnUsername};
        QTest::newRow("vpnPassword") << Item{&Preferences::vpnPassword, &Preferences::setVpnPassword};
    }

    void everyWritePrintsWhyItFailed()
    {
        QFETCH(Item, item);
        StdoutCapture capture;
        // Three calls are expected to print four lines: the empty string is saved like any value,
        // and no value prints both a removing and a clearing line.
        item.set(QStringLiteral("value"));
        item.set(QString());
        item.set(std::nullopt);
        QCOMPARE(capture.lines(), (QStringList{notAvailable("saving value to keychain error: "),
                                               notAvailable("saving value to keychain error: "),
                                               notAvailable("removing value to keychain error: "),
                                               notAvailable("clearing value to keychain error: ")}));
        QCOMPARE(item.get(), std::nullopt);
    }

    void keychainReportsTheStatusAsAnError()
    {
        // set returns an error when it fails; the caller gets the domain and the NotAvailable
        // status, not just a flag.
        const auto error = Preferences::defaultKeychain().set(QStringLiteral("x"), QStringLiteral("token"), true);
        QVERIFY(error);
        QCOMPARE(error->domain, Keychain::errorDomain());
        QCOMPARE(error->code, KeychainBackend::NotAvailable);
        QVERIFY(!error->localizedDescription().isEmpty());
    }

    void deviceIdentifierIsComputedAgainOnEveryCall()
    {
        SerialNumberSource::install(std::make_unique<FixedSerialNumberSource>(QStringLiteral("abc")));
        StdoutCapture capture;
        // Nothing can be stored, so the identifier is derived and printed on each call; the same
        // serial gives the same value both times.
        QCOMPARE(Preferences::uid(), std::optional<QString>(QStringLiteral("BA7816BF-8F01-CFEA-4141-40DE5DAE2223")));
        QCOMPARE(Preferences::uid(), std::optional<QString>(QStringLiteral("BA7816BF-8F01-CFEA-4141-40DE5DAE2223")));
        QCOMPARE(capture.lines(), (QStringList{QStringLiteral("Your UUID is BA7816BF-8F01-CFEA-4141-40DE5DAE2223"),
                                               QStringLiteral("Your UUID is BA7816BF-8F01-CFEA-4141-40DE5DAE2223")}));

        // Without a serial each call makes a fresh random identifier, and none is printed.
        SerialNumberSource::install(std::make_unique<FixedSerialNumberSource>(std::nullopt));
        capture.clear();
        const auto first = Preferences::uid();
        const auto second = Preferences::uid();
        QVERIFY(first && second);
        QVERIFY(*first != *second);
        QCOMPARE(capture.lines(), QStringList());
    }

    void vpnPasswordReferenceIsAStatusError()
    {
        // Making a reference fails with an Error in its own domain, the NotAvailable code and an
        // empty message.
        const auto result = VPNKeychain::persistentReferenceFor(Preferences::keychainGroupName(),
                                                                QStringLiteral("vpnPassword"), "pw");
        QVERIFY(std::holds_alternative<Error>(result));
        const Error error = std::get<Error>(result);
        QCOMPARE(error, (Error{QStringLiteral("NSOSStatusErrorDomain"), KeychainBackend::NotAvailable, QString()}));
        // With no message of its own, the description falls back to a generic text built from the
        // domain and code.
        QCOMPARE(error.localizedDescription(),
                 QStringLiteral("The operation couldn\u2019t be completed. (NSOSStatusErrorDomain error -25291.)"));
    }

    void referenceCannotBeResolved()
    {
        QByteArray data;
        // Even a path shaped like a stored item's reference is refused with NotAvailable, and the
        // output stays empty.
        QCOMPARE(KeychainBackend::system().copyData("/org/freedesktop/secrets/collection/login/1", &data),
                 int(KeychainBackend::NotAvailable));
        QVERIFY(data.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestKeychainWithoutBus)
#include "tst_keychainwithoutbus.moc"
