#pragma once

#include <QByteArray>
#include <QString>

// Checks Ed25519 signatures against the public key updates are signed with. The check itself
// (libcrypto's) is the signature module's, loaded when the first signature is checked.
class SignatureVerifier
{
public:
    // True only when `signature` (64 bytes) is the 32-byte `publicKey`'s signature of exactly
    // the `size` bytes at `message`.
    using Check = bool (*)(const QByteArray &publicKey, const unsigned char *message, size_t size,
                           const QByteArray &signature);
    // Gives back what the crypto library keeps for the calling thread.
    using ThreadRelease = void (*)();
    // Makes `check` the one every verifier uses, and `release` what releaseThreadState()
    // calls; the signature module calls this as it loads.
    static void provide(Check check, ThreadRelease release);

    // `publicKeyBase64`: the 32-byte raw public key in Base64 (surrounding blanks are ignored).
    explicit SignatureVerifier(const QString &publicKeyBase64);

    // False when the key is missing or not a valid 32-byte key: nothing verifies then.
    bool hasValidKey() const { return m_publicKey.size() == 32; }

    // True only when `signature` (64 bytes) is this key's signature of exactly `message`.
    // False, too, when the signature module cannot be loaded (the reason is printed).
    bool verify(const QByteArray &message, const QByteArray &signature) const;
    // The same for the content of the file at `path`, read through a memory map rather than
    // copied (an Ed25519 signature covers the whole message at once). False when the file
    // cannot be read.
    bool verifyFile(const QString &path, const QByteArray &signature) const;

    // Gives back what the crypto library keeps for the calling thread. A pooled thread that
    // verified calls it when done: the pool may keep the thread past the end of the process.
    // Nothing to give back before the signature module is loaded.
    static void releaseThreadState();

private:
    bool verify(const unsigned char *message, size_t size, const QByteArray &signature) const;

    QByteArray m_publicKey;
};
