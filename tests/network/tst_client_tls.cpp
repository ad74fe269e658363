#include "core/network/Client.h"
#include "support/SelfSignedCertificate.h"
#include "support/StdoutCapture.h"

#include <QNetworkReply>
#include <QtTest>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

class TestClientTls : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void selfSignedCertificateIsRefusedAsTransportError()
    {
        const SelfSignedCertificate certificate;
        QVERIFY(certificate.isValid());
        httplib::SSLServer server(certificate.certificate(), certificate.key());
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
