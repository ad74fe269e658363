/*
 * Keeps the decoded public key and sends each check to a function pointer that the signature
 * module registers through provide(). verify() loads that module when nothing has been provided
 * yet. verify(QByteArray) and verifyFile() both end in the pointer overload, which rejects a bad
 * key or signature length before anything is loaded. Both pointers are atomics, because provide()
 * may run while another thread verifies.
 */
#include "updater/SignatureVerifier.h"

#include "platform/Module.h"

#include <QFile>

#include <atomic>

namespace {
// A function-local static is ready even when the module's static initializer calls provide()
// before this file's own globals are initialized.
std::atomic<SignatureVerifier::Check> &providedCheck()
{
    static std::atomic<SignatureVerifier::Check> check = nullptr;
    return check;
}

std::atomic<SignatureVerifier::ThreadRelease> &providedRelease()
{
    static std::atomic<SignatureVerifier::ThreadRelease> release = nullptr;
    return release;
}
} // namespace

void SignatureVerifier::provide(Check check, ThreadRelease release)
{
    // Release is stored before check, so a thread that finds the check also finds its release.
    providedRelease().store(release);
    providedCheck().store(check);
}

SignatureVerifier::SignatureVerifier(const QString &publicKeyBase64)
{
    // Any character outside Base64 makes decoding fail, and the key stays empty.
    const auto decoded = QByteArray::fromBase64Encoding(publicKeyBase64.trimmed().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    // Anything other than exactly 32 bytes leaves m_publicKey empty, so hasValidKey() is false and
    // every verify() returns false.
    if (decoded && decoded.decoded.size() == 32)
        m_publicKey = decoded.decoded;
}

bool SignatureVerifier::verify(const QByteArray &message, const QByteArray &signature) const
{
    return verify(reinterpret_cast<const unsigned char *>(message.constData()), static_cast<size_t>(message.size()),
                  signature);
}

bool SignatureVerifier::verifyFile(const QString &path, const QByteArray &signature) const
{
    QFile file(path);
    if (!hasValidKey() || !file.open(QIODevice::ReadOnly))
        return false;
    // An empty file is not mapped; it is checked as the empty message.
    if (file.size() == 0)
        return verify(QByteArray(), signature);
    uchar *content = file.map(0, file.size());
    if (!content)
        return false;
    const bool valid = verify(content, static_cast<size_t>(file.size()), signature);
    file.unmap(content);
    return valid;
}

bool SignatureVerifier::verify(const unsigned char *message, size_t size, const QByteArray &signature) const
{
    // Bad input is refused here, before the signature module is loaded.
    if (!hasValidKey() || signature.size() != 64)
        return false;
    Check check = providedCheck().load();
    if (!check && !Module::load(QStringLiteral("signature")))
        check = providedCheck().load();
    // Without a provided check, every verification is false.
    return check && check(m_publicKey, message, size, signature);
}

void SignatureVerifier::releaseThreadState()
{
    // Does nothing until the module has provided a release function.
    if (const ThreadRelease release = providedRelease().load())
        release();
}
