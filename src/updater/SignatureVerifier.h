#pragma once

#include <QByteArray>
#include <QString>

// Checks Ed25519 signatures against the public key updates are signed with.
class SignatureVerifier
{
public:
    // `publicKeyBase64`: the 32-byte raw public key in Base64 (surrounding blanks are ignored).
    explicit SignatureVerifier(const QString &publicKeyBase64);

    // False when the key is missing or not a valid 32-byte key: nothing verifies then.
    bool hasValidKey() const { return m_publicKey.size() == 32; }

    // True only when `signature` (64 bytes) is this key's signature of exactly `message`.
    bool verify(const QByteArray &message, const QByteArray &signature) const;

private:
    QByteArray m_publicKey;
};
