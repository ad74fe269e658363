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
    // The same for the content of the file at `path`, read through a memory map rather than
    // copied (an Ed25519 signature covers the whole message at once). False when the file
    // cannot be read.
    bool verifyFile(const QString &path, const QByteArray &signature) const;

    // Gives back what the crypto library keeps for the calling thread. A pooled thread that
    // verified calls it when done: the pool may keep the thread past the end of the process.
    static void releaseThreadState();

private:
    bool verify(const unsigned char *message, size_t size, const QByteArray &signature) const;

    QByteArray m_publicKey;
};
