#pragma once

#include <QByteArray>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

// A throwaway P-256 key and a self-signed certificate, valid for a day, for test servers that
// speak TLS on loopback. `subjectAltName` is its only alternative name ("IP:127.0.0.1",
// "DNS:host"); what follows the colon is also its subject's common name.
class SelfSignedCertificate
{
public:
    explicit SelfSignedCertificate(const char *subjectAltName = "IP:127.0.0.1");

    bool isValid() const { return m_key && m_certificate; }
    EVP_PKEY *key() const { return m_key.get(); }
    X509 *certificate() const { return m_certificate.get(); }
    QByteArray keyPem() const;
    QByteArray certificatePem() const;

private:
    struct KeyFree {
        void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
    };
    struct CertificateFree {
        void operator()(X509 *certificate) const { X509_free(certificate); }
    };

    std::unique_ptr<EVP_PKEY, KeyFree> m_key;
    std::unique_ptr<X509, CertificateFree> m_certificate;
};
