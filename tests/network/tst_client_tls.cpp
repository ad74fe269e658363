/*
 * Checks that the shared Client refuses HTTPS servers whose certificate is not trusted or does not
 * carry the service's name, using a local httplib TLS server on 127.0.0.1. Each test makes a
 * self-signed certificate, starts a TlsServer with it, loads a service bundle pointing at the
 * server's port, then issues a get through Client::shared() and waits for its callback. The
 * callback's error, the server's served count and the Host header it kept show whether the
 * handshake passed and the request arrived.
 */
#include "core/network/Client.h"
#include "core/store/Preferences.h"
#include "support/ScopedUserDefaults.h"
#include "support/SelfSignedCertificate.h"
#include "support/ServiceBundle.h"
#include "support/StdoutCapture.h"

#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QtTest>

#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/x509.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

// An HTTPS server on 127.0.0.1 with `cert`, answering every GET with a JSON reply; it counts
// what it served and keeps the Host header of the last request. Stopped when it goes.
class TlsServer
{
public:
    // Binds to a free loopback port first, so `port` is known when the constructor returns, then
    // runs the blocking accept loop on its own thread.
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
        // Polls every millisecond until the accept loop runs, so a test never connects before the
        // server is listening.
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // stop() must come before join(): listen_after_bind only returns once the server is stopped,
    // so joining first would block forever.
    ~TlsServer()
    {
        m_server.stop();
        m_thread.join();
    }

    int port = 0;
    // Atomic because the handler increments it on the server thread while the test reads it on the
    // main thread.
    std::atomic<int> served{0};
    // Includes the port, as in "service.korvane.invalid:4433".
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
    // Also over a connection opened ahead of the request: its handshake checks the
    // certificate as every other does.
    void selfSignedCertificateIsRefusedAsTransportError_data()
    {
        QTest::addColumn<bool>("openedAhead");
        QTest::newRow("a connection of the request's own") << false;
        QTest::newRow("a connection opened ahead") << true;
    }

    // The certificate is never added to any trust store, so the handshake must fail whatever
    // connection is used.
    void selfSignedCertificateIsRefusedAsTransportError()
    {
        QFETCH(bool, openedAhead);
        const SelfSignedCertificate certificate;
        QVERIFY(certificate.isValid());
        TlsServer server(certificate.certificate(), certificate.key());
        const int port = server.port;
        QTemporaryDir dir;
        QVERIFY(loadServiceBundle(dir.filePath(QStringLiteral("korvane-bundle.ini")),
                                  QStringLiteral("https://127.0.0.1:%1/api/").arg(port)));

        StdoutCapture capture;
        if (openedAhead)
            Client::shared().openConnectionAhead();
        bool called = false;
        std::optional<Error> error;
        std::optional<JSON> json;
        Client::shared().get(Client::serverPath() + QStringLiteral("config/ipsec/7"), true,
                             [&](std::optional<Error> e, std::optional<JSON> j) {
                                 called = true;
                                 error = e;
                                 json = j;
                             });
        // Runs the event loop until the callback has run, failing the test after 15000 ms.
        QTRY_VERIFY_WITH_TIMEOUT(called, 15000);

        QVERIFY(error);
        QCOMPARE(error->domain, QStringLiteral("QNetworkReply"));
        QCOMPARE(error->code, qint64(QNetworkReply::SslHandshakeFailedError));
        QVERIFY(!json);
        // Zero shows the handshake failed before any HTTP request reached the handler.
        QCOMPARE(server.served.load(), 0);
        // The error's description must be the only line written to stdout while the capture was
        // open.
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
        const SelfSignedCertificate certificate(subject.constData());
        QVERIFY(certificate.isValid());
        // Trusted for this test only.
        const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
        unsigned char *der = nullptr;
        // With *der null, i2d_X509 allocates the DER buffer itself, which is why it is released
        // with OPENSSL_free once copied into the QSslCertificate.
        const int length = i2d_X509(certificate.certificate(), &der);
        QSslConfiguration trusting = before;
        trusting.addCaCertificate(QSslCertificate(QByteArray(reinterpret_cast<const char *>(der), length), QSsl::Der));
        OPENSSL_free(der);
        QSslConfiguration::setDefaultConfiguration(trusting);
        // Restores the default configuration when the test leaves, including when a QVERIFY
        // returns early.
        const auto restore = qScopeGuard([&] { QSslConfiguration::setDefaultConfiguration(before); });

        TlsServer server(certificate.certificate(), certificate.key());
        const int port = server.port;

        QTemporaryDir dir;
        QVERIFY(loadServiceBundle(dir.filePath(QStringLiteral("korvane-bundle.ini")),
                                  QStringLiteral("https://service.korvane.invalid:%1/api/").arg(port)));
        // The .invalid name never resolves, so the client must reach the server through this kept
        // address.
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
            // The capture's block ends before any check; the wait's result is read through
            // `called` afterwards.
            QTest::qWaitFor([&] { return called; }, 15000);
        }
        QVERIFY(called);
        // For the "only the address" row, accepted is false: an error is expected and the server
        // must have served nothing.
        QCOMPARE(error.has_value(), !accepted);
        QCOMPARE(server.served.load(), accepted ? 1 : 0);
        if (accepted)
            QCOMPARE(QString::fromStdString(server.host), QStringLiteral("service.korvane.invalid:%1").arg(port));
    }
};

QTEST_GUILESS_MAIN(TestClientTls)
#include "tst_client_tls.moc"
