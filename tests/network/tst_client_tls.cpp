#include "core/network/BundleSettings.h"
#include "core/network/Client.h"
#include "support/SelfSignedCertificate.h"
#include "support/StdoutCapture.h"

#include <QFile>
#include <QNetworkReply>
#include <QTemporaryDir>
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
    // Also over a connection opened ahead of the request: its handshake checks the
    // certificate as every other does.
    void selfSignedCertificateIsRefusedAsTransportError_data()
    {
        QTest::addColumn<bool>("openedAhead");
        QTest::newRow("a connection of the request's own") << false;
        QTest::newRow("a connection opened ahead") << true;
    }

    void selfSignedCertificateIsRefusedAsTransportError()
    {
        QFETCH(bool, openedAhead);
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

        QTemporaryDir dir;
        const QString bundle = dir.filePath(QStringLiteral("korvane-bundle.ini"));
        QFile file(bundle);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("[Service]\nServerPath=https://127.0.0.1:%1/api/\n").arg(port).toUtf8());
        file.close();
        QVERIFY(BundleSettings::load(bundle));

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
