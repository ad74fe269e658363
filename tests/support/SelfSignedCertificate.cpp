/*
 * Generates a P-256 key, builds a version 3 certificate whose issuer is its own subject, signs it
 * with that key, and serializes either object to PEM through a memory BIO. A failed signature
 * drops the certificate so isValid() is false, and pemOf returns empty when the BIO cannot be made
 * or the write does not return 1.
 */
#include "support/SelfSignedCertificate.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstring>

namespace {

// What `write` puts into a memory BIO.
template<typename Write>
QByteArray pemOf(Write write)
{
    // The BIO owns the buffer; the QByteArray constructor copies it before the BIO is freed on
    // return.
    const std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    if (!bio || write(bio.get()) != 1)
        return {};
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, static_cast<qsizetype>(size));
}

} // namespace

SelfSignedCertificate::SelfSignedCertificate(const char *subjectAltName)
    : m_key(EVP_EC_gen("P-256"))
    , m_certificate(X509_new())
{
    if (!isValid())
        return;
    X509 *cert = m_certificate.get();
    // Version value 2 is X.509 v3, which the subjectAltName extension requires.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Backdated one minute so a small clock difference doesn't make it not yet valid; it expires
    // 24 hours ahead.
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, m_key.get());
    X509_NAME *name = X509_get_subject_name(cert);
    const char *colon = std::strchr(subjectAltName, ':');
    const char *commonName = colon ? colon + 1 : subjectAltName;
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(commonName), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
    if (X509_EXTENSION *san = X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, subjectAltName)) {
        X509_add_ext(cert, san, -1);
        X509_EXTENSION_free(san);
    }
    // Without a signature the certificate is released, so isValid() reports false.
    if (X509_sign(cert, m_key.get(), EVP_sha256()) <= 0)
        m_certificate.reset();
}

QByteArray SelfSignedCertificate::keyPem() const
{
    return pemOf([this](BIO *bio) {
        return PEM_write_bio_PrivateKey(bio, m_key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
}

QByteArray SelfSignedCertificate::certificatePem() const
{
    return pemOf([this](BIO *bio) { return PEM_write_bio_X509(bio, m_certificate.get()); });
}
