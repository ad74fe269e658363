#include "core/network/Client.h"
#include "core/store/Preferences.h"
#include "support/ScopedUserDefaults.h"
#include "support/ServiceBundle.h"
#include "support/StdoutCapture.h"

#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QtTest>

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

namespace {

struct KeyFree {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509 *cert) const { X509_free(cert); }
};

// A throwaway P-256 key and a self-signed certificate, valid for a day, for `subject` (a
// subjectAltName such as "IP:127.0.0.1" or "DNS:host").
std::pair<std::unique_ptr<EVP_PKEY, KeyFree>, std::unique_ptr<X509, CertFree>> selfSigned(const char *subject = "IP:127.0.0.1")
{
    std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_EC_gen("P-256"));
    std::unique_ptr<X509, CertFree> cert(X509_new());
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME *name = X509_get_subject_name(cert.get());
    const char *commonName = std::strchr(subject, ':') + 1;
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(commonName), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, cert.get(), cert.get(), nullptr, nullptr, 0);
    if (X509_EXTENSION *san = X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, subject)) {
        X509_add_ext(cert.get(), san, -1);
        X509_EXTENSION_free(san);
    }
    X509_sign(cert.get(), key.get(), EVP_sha256());
    return {std::move(key), std::move(cert)};
}

// An HTTPS server on 127.0.0.1 with `cert`, answering every GET with a JSON reply; it counts
// what it served and keeps the Host header of the last request. Stopped when it goes.
class TlsServer
{
public:
    TlsServer(X509 *cert, EVP_PKEY *key) : m_server(cert, key)
    {
        m_server.set_keep_alive_max_count(1); // so that stopping it need not wait for the client
        m_server.Get(".*", [this](const httplib::Request &request, httplib::Response &response) {
            ++served;
            host = request.get_header_value("Host");
            response.set_content(R"({"radius_login":"u"})", "application/json");
        });
        port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~TlsServer()
    {
        m_server.stop();
        m_thread.join();
    }

    int port = 0;
    std::atomic<int> served{0};
    std::string host;

private:
    httplib::SSLServer m_server;
    std::thread m_thread;
};

} // namespace

class TestClientTls : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void selfSignedCertificateIsRefusedAsTransportError()
    {
        auto [key, cert] = selfSigned();
        QVERIFY(key && cert);
        TlsServer server(cert.get(), key.get());
        const int port = server.port;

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

        QVERIFY(error);
        QCOMPARE(error->domain, QStringLiteral("QNetworkReply"));
        QCOMPARE(error->code, qint64(QNetworkReply::SslHandshakeFailedError));
        QVERIFY(!json);
        QCOMPARE(server.served.load(), 0);
        QCOMPARE(capture.lines(), QStringList{error->description});
    }

    // The service's name does not resolve (as behind the kill switch's block) and the request
    // goes to its kept address: the certificate is still checked against the name.
    void atAKeptAddressTheCertificateMustCarryTheServicesName_data()
    {
        QTest::addColumn<QByteArray>("subject");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("the name") << QByteArray("DNS:service.korvane.invalid") << true;
        QTest::newRow("only the address") << QByteArray("IP:127.0.0.1") << false;
    }
    void atAKeptAddressTheCertificateMustCarryTheServicesName()
    {
        QFETCH(QByteArray, subject);
        QFETCH(bool, accepted);
        ScopedUserDefaults defaults;
        auto [key, cert] = selfSigned(subject.constData());
        QVERIFY(key && cert);
        // Trusted for this test only.
        const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
        unsigned char *der = nullptr;
        const int length = i2d_X509(cert.get(), &der);
        QSslConfiguration trusting = before;
        trusting.addCaCertificate(QSslCertificate(QByteArray(reinterpret_cast<const char *>(der), length), QSsl::Der));
        OPENSSL_free(der);
        QSslConfiguration::setDefaultConfiguration(trusting);
        const auto restore = qScopeGuard([&] { QSslConfiguration::setDefaultConfiguration(before); });

        TlsServer server(cert.get(), key.get());
        const int port = server.port;

        QTemporaryDir dir;
        QVERIFY(loadServiceBundle(dir.filePath(QStringLiteral("korvane-bundle.ini")),
                                  QStringLiteral("https://service.korvane.invalid:%1/api/").arg(port)));
        Preferences::setServiceAddresses(QStringLiteral("service.korvane.invalid"), {QHostAddress(QStringLiteral("127.0.0.1"))});

        bool called = false;
        std::optional<Error> error;
        {
            StdoutCapture capture;
            Client::shared().get(Client::serverPath() + QStringLiteral("config/ipsec/7"), true,
                                 [&](std::optional<Error> e, std::optional<JSON>) {
                                     called = true;
                                     error = e;
                                 });
            QTest::qWaitFor([&] { return called; }, 15000);
        }
        QVERIFY(called);
        QCOMPARE(error.has_value(), !accepted);
        QCOMPARE(server.served.load(), accepted ? 1 : 0);
        if (accepted)
            QCOMPARE(QString::fromStdString(server.host), QStringLiteral("service.korvane.invalid:%1").arg(port));
    }
};

QTEST_GUILESS_MAIN(TestClientTls)
#include "tst_client_tls.moc"
