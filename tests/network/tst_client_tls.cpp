#include "core/network/Client.h"
#include "support/StdoutCapture.h"

#include <QNetworkReply>
#include <QtTest>

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

struct KeyFree {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509 *cert) const { X509_free(cert); }
};

// A throwaway P-256 key and a self-signed certificate for 127.0.0.1, valid for a day.
std::pair<std::unique_ptr<EVP_PKEY, KeyFree>, std::unique_ptr<X509, CertFree>> selfSigned()
{
    std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_EC_gen("P-256"));
    std::unique_ptr<X509, CertFree> cert(X509_new());
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, cert.get(), cert.get(), nullptr, nullptr, 0);
    if (X509_EXTENSION *san = X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "IP:127.0.0.1")) {
        X509_add_ext(cert.get(), san, -1);
        X509_EXTENSION_free(san);
    }
    X509_sign(cert.get(), key.get(), EVP_sha256());
    return {std::move(key), std::move(cert)};
}

} // namespace

class TestClientTls : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void selfSignedCertificateIsRefusedAsTransportError()
    {
        auto [key, cert] = selfSigned();
        QVERIFY(key && cert);
        httplib::SSLServer server(cert.get(), key.get());
        QVERIFY(server.is_valid());
        std::atomic<int> served{0};
        server.Get(".*", [&](const httplib::Request &, httplib::Response &response) {
            ++served;
            response.set_content(R"({"radius_login":"u"})", "application/json");
        });
        const int port = server.bind_to_any_port("127.0.0.1");
        std::thread thread([&] { server.listen_after_bind(); });
        while (!server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));

        StdoutCapture capture;
        bool called = false;
        std::optional<Error> error;
        std::optional<JSON> json;
        Client::shared().get(QStringLiteral("https://127.0.0.1:%1/api/config/ipsec/7").arg(port), true,
                             [&](std::optional<Error> e, std::optional<JSON> j) {
                                 called = true;
                                 error = e;
                                 json = j;
                             });
        QTRY_VERIFY_WITH_TIMEOUT(called, 15000);
        server.stop();
        thread.join();

        QVERIFY(error);
        QCOMPARE(error->domain, QStringLiteral("QNetworkReply"));
        QCOMPARE(error->code, qint64(QNetworkReply::SslHandshakeFailedError));
        QVERIFY(!json);
        QCOMPARE(served.load(), 0);
        QCOMPARE(capture.lines(), QStringList{error->description});
    }
};

QTEST_GUILESS_MAIN(TestClientTls)
#include "tst_client_tls.moc"
