#include "platform/Module.h"
#include "platform/keychain/KeychainBackend.h"
#include "platform/vpn/HostResolver.h"
#include "platform/vpn/KillSwitchBlock.h"
#include "platform/vpn/NEVPNManager.h"
#include "platform/vpn/NetworkConnectivity.h"
#include "updater/SignatureVerifier.h"
#include "updater/TestUpdate.h"

#include <QFile>
#include <QtTest>

#include <memory>

namespace {
// Whether a shared object whose file is `name` is mapped into this process.
bool isLoaded(const QString &name)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(QByteArray("/") + name.toLatin1() + '\n');
}
} // namespace

// The modules as the application loads them: this program is built like the application (it
// links no module's code, exports its functions and holds the whole core and updater) and is
// built beside the application's binary, so it finds the modules the build made where the
// application finds them. Each is loaded on the first use of one of its services and provides
// the real one, against the test session's keyring and NetworkManager.
class TstModules : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void nothingIsLoadedBeforeItsFirstUse()
    {
        for (const char *module : {"korvane-vpn.so", "korvane-keychain.so", "korvane-signature.so"})
            QVERIFY2(!isLoaded(QString::fromLatin1(module)), module);
    }

    void theKeychainModuleProvidesTheSecretService()
    {
        KeychainBackend &keychain = KeychainBackend::system();
        QVERIFY(isLoaded(QStringLiteral("korvane-keychain.so")));
        const QString service = QStringLiteral("io.korvane.linux.test-modules");
        const QString account = QStringLiteral("module");
        keychain.remove(service, account);
        QByteArray reference;
        QCOMPARE(keychain.add(service, account, "secret from the module", &reference), int(KeychainBackend::Success));
        KeychainBackend::Item item;
        QCOMPARE(keychain.copyMatching(service, account, &item), int(KeychainBackend::Success));
        QCOMPARE(item.data, QByteArray("secret from the module"));
        QCOMPARE(keychain.remove(service, account), int(KeychainBackend::Success));
    }

    void theVpnModuleProvidesNetworkManagerAndTheSystemResolver()
    {
        QCOMPARE(NEVPNManager::shared()->metaObject()->className(), "NetworkManagerVPNManager");
        QVERIFY(isLoaded(QStringLiteral("korvane-vpn.so")));
        QCOMPARE(KillSwitchBlock::shared()->metaObject()->className(), "NetworkManagerKillSwitchBlock");
        QCOMPARE(NetworkConnectivity::shared()->metaObject()->className(), "NetworkManagerConnectivity");
        QCOMPARE(HostResolver::shared()->metaObject()->className(), "SystemHostResolver");

        // NetworkManager's stand-in on the test system bus answers: no profile is stored.
        std::optional<std::optional<Error>> loaded;
        NEVPNManager::shared()->loadFromPreferences([&](std::optional<Error> error) { loaded = error; });
        QTRY_VERIFY_WITH_TIMEOUT(loaded.has_value(), 10000);
        QVERIFY2(!*loaded, qPrintable(*loaded ? (*loaded)->debugDescription() : QString()));

        QObject context;
        std::optional<HostResolver::Answer> answer;
        HostResolver::shared()->lookUp(QStringLiteral("localhost"), &context,
                                       [&](const HostResolver::Answer &a) { answer = a; });
        QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 15000);
        QVERIFY2(!answer->addresses.isEmpty(), qPrintable(answer->error));
        QVERIFY(answer->addresses.constFirst().isLoopback());
    }

    void theSignatureModuleChecksUpdates()
    {
        const SignatureVerifier verifier(TestUpdate::publicKey());
        const QByteArray package = TestUpdate::package();
        const QByteArray signature = QByteArray::fromBase64(TestUpdate::signature().toLatin1());
        QVERIFY(!package.isEmpty());
        QVERIFY(verifier.verify(package, signature));
        QVERIFY(isLoaded(QStringLiteral("korvane-signature.so")));
        QByteArray changed = package;
        changed[changed.size() / 2] = char(changed[changed.size() / 2] ^ 1);
        QVERIFY(!verifier.verify(changed, signature));
    }

    void aMissingModuleIsNamedInTheReason()
    {
        const std::optional<QString> reason = Module::load(QStringLiteral("absent"));
        QVERIFY(reason);
        QVERIFY2(reason->startsWith(QStringLiteral("The absent module could not be loaded: ")), qPrintable(*reason));
        QVERIFY2(reason->contains(QStringLiteral("/korvane-absent.so")), qPrintable(*reason));
        // Asked again, it answers the same without trying again.
        QCOMPARE(Module::load(QStringLiteral("absent")), reason);
        QCOMPARE(Module::load(QStringLiteral("vpn")), std::nullopt);
    }
};

QTEST_MAIN(TstModules)
#include "tst_modules.moc"
