#include "updater/SignatureVerifier.h"

#include <QFile>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <memory>

SignatureVerifier::SignatureVerifier(const QString &publicKeyBase64)
{
    const auto decoded = QByteArray::fromBase64Encoding(publicKeyBase64.trimmed().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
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
    if (!hasValidKey() || signature.size() != 64)
        return false;
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(m_publicKey.constData()),
                                    static_cast<size_t>(m_publicKey.size())),
        &EVP_PKEY_free);
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!key || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                            static_cast<size_t>(signature.size()), message, size)
        == 1;
}

void SignatureVerifier::releaseThreadState()
{
    OPENSSL_thread_stop();
}
