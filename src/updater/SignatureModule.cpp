// The signature module's service, provided as the module is loaded (or, where a program links
// it in, as it starts): libcrypto's Ed25519 check, and the release of its state for a thread.
#include "updater/SignatureVerifier.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <memory>

namespace {

bool ed25519Check(const QByteArray &publicKey, const unsigned char *message, size_t size, const QByteArray &signature)
{
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(publicKey.constData()),
                                    static_cast<size_t>(publicKey.size())),
        &EVP_PKEY_free);
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!key || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                            static_cast<size_t>(signature.size()), message, size)
        == 1;
}

void releaseThreadState()
{
    OPENSSL_thread_stop();
}

[[maybe_unused]] const bool provided = [] {
    SignatureVerifier::provide(&ed25519Check, &releaseThreadState);
    return true;
}();

} // namespace
