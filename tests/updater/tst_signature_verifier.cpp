/*
 * Tests SignatureVerifier, which is built from a Base64 public key and checks a detached signature
 * against bytes in memory or against a file's contents. The positive case uses the key, package
 * and signature generated during the build. The data-driven case derives damaged inputs from those
 * three and expects each to fail both through verify and through verifyFile, so the two paths must
 * agree.
 */
#include "TestUpdate.h"
#include "support/StandinProcess.h"
#include "updater/SignatureVerifier.h"

#include <QTemporaryFile>
#include <QtTest>

namespace {

// `content` in a file of its own, as a downloaded package is checked.
bool verifiesAsFile(const SignatureVerifier &verifier, const QByteArray &content, const QByteArray &signature)
{
    // The temporary file is deleted when it goes out of scope, after verifyFile has read it.
    QTemporaryFile file;
    // A short write or failed flush would leave the file holding other bytes than `content`, so
    // the whole test stops instead.
    if (!file.open() || file.write(content) != content.size() || !file.flush())
        qFatal("cannot write a temporary file");
    return verifier.verifyFile(file.fileName(), signature);
}

} // namespace

// The key, package and signature come from the build (korvane-sign-update, OpenSSL).
class TestSignatureVerifier : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void packageSignedAtBuildTimeVerifies()
    {
        const SignatureVerifier verifier(TestUpdate::publicKey());
        QVERIFY(verifier.hasValidKey());
        // The build supplies the signature as Base64 text, while the verifier takes raw bytes.
        const QByteArray signature = QByteArray::fromBase64(TestUpdate::signature().toLatin1());
        QVERIFY(verifier.verify(TestUpdate::package(), signature));
        QVERIFY(verifier.verifyFile(StandinProcess::updatesDir() + QLatin1Char('/') + TestUpdate::packageName(), signature));
        // A path that does not exist gives false, like a bad signature.
        QVERIFY(!verifier.verifyFile(StandinProcess::updatesDir() + QStringLiteral("/absent.deb"), signature));
    }

    void anyChangeFailsVerification_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("signature");
        QTest::addColumn<QString>("key");

        const QByteArray package = TestUpdate::package();
        const QByteArray signature = QByteArray::fromBase64(TestUpdate::signature().toLatin1());
        const QString key = TestUpdate::publicKey();
        QByteArray flippedPackage = package;
        // XOR with 0x01 changes exactly one bit of byte 100, leaving the length unchanged.
        flippedPackage[100] = static_cast<char>(flippedPackage[100] ^ 0x01);
        QByteArray flippedSignature = signature;
        flippedSignature[10] = static_cast<char>(flippedSignature[10] ^ 0x80);
        QByteArray otherKey = QByteArray::fromBase64(key.toLatin1());
        // One flipped bit of the decoded key keeps its length, so the key stays well formed but
        // belongs to no signature here.
        otherKey[0] = static_cast<char>(otherKey[0] ^ 0x01);

        QTest::newRow("one bit of the package") << flippedPackage << signature << key;
        QTest::newRow("package cut short") << package.chopped(1) << signature << key;
        QTest::newRow("package grown") << package + '\n' << signature << key;
        QTest::newRow("one bit of the signature") << package << flippedSignature << key;
        QTest::newRow("signature cut short") << package << signature.chopped(1) << key;
        QTest::newRow("another key") << package << signature << QString::fromLatin1(otherKey.toBase64());
        // An empty key, too few key bytes and text that is not Base64 are each expected to give a
        // verifier that accepts nothing.
        QTest::newRow("no key") << package << signature << QString();
        // 31 bytes of key material, encoded as Base64, are expected to be refused as too short.
        QTest::newRow("key too short") << package << signature << QString::fromLatin1(QByteArray(31, 'k').toBase64());
        QTest::newRow("key not Base64") << package << signature << QStringLiteral("###");
    }
    void anyChangeFailsVerification()
    {
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, signature);
        QFETCH(QString, key);
        QVERIFY(!SignatureVerifier(key).verify(message, signature));
        // A fresh verifier for each call, so neither check can depend on anything the other left
        // behind.
        QVERIFY(!verifiesAsFile(SignatureVerifier(key), message, signature));
    }
};

QTEST_GUILESS_MAIN(TestSignatureVerifier)
#include "tst_signature_verifier.moc"
