#include "support/LoopbackServer.h"

#include "core/network/BundleSettings.h"
#include "core/network/Client.h"
#include "core/store/Preferences.h"
#include "core/vpn/VPNHelper.h"
#include "platform/vpn/NEVPNManager.h"
#include "support/FakeKeychainBackend.h"
#include "support/FakeVPNManager.h"
#include "support/StdoutCapture.h"
#include "support/StreamingServer.h"

#include "RegionReply.h"

#include <QElapsedTimer>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

namespace {

enum class Transport { Get, GetWithData, Post, PostWithResultCode };

// What one completion received.
struct Received {
    bool called = false;
    int calls = 0;
    bool onMainThread = false;
    std::optional<Error> error;
    std::optional<JSON> json;
    std::optional<QByteArray> data;
    std::optional<qint64> status;
};

// Starts `transport` for `url` and records its completion into `into`.
void start(Transport transport, const QString &url, bool auth, const std::shared_ptr<Received> &into,
           const QHash<QString, QString> &form = {{QStringLiteral("uid"), QStringLiteral("A")}})
{
    auto record = [into](std::optional<Error> error, std::optional<JSON> json, std::optional<QByteArray> data,
                         std::optional<qint64> status) {
        into->called = true;
        ++into->calls;
        into->onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        into->error = std::move(error);
        into->json = std::move(json);
        into->data = std::move(data);
        into->status = status;
    };
    auto &client = Client::shared();
    switch (transport) {
    case Transport::Get:
        client.get(url, auth, [record](auto e, auto j) { record(e, j, std::nullopt, std::nullopt); });
        break;
    case Transport::GetWithData:
        client.getWithData(url, auth, [record](auto e, auto j, auto d) { record(e, j, d, std::nullopt); });
        break;
    case Transport::Post:
        client.post(url, form, auth, [record](auto e, auto j) { record(e, j, std::nullopt, std::nullopt); });
        break;
    case Transport::PostWithResultCode:
        client.postWithResultCode(url, form, auth, [record](auto e, auto j, auto s) { record(e, j, std::nullopt, s); });
        break;
    }
}

QByteArray boundary() { return Client::boundary().toUtf8(); }

// Stands in for the system's VPN profile while the session reset asks the VPN helper to
// stop the tunnel, so that no test here reaches NetworkManager.
// A port on which nothing listens.
int closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const int port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace

Q_DECLARE_METATYPE(Transport)
Q_DECLARE_METATYPE(std::optional<QString>)

class TestClient : public QObject
{
    Q_OBJECT

private:
    LoopbackServer m_server;
    QTemporaryDir m_dir;
    FakeVPNManager *m_vpn = nullptr;

    QString url(const QString &endpoint) const { return Client::serverPath() + endpoint; }

    LoopbackServer::Request onlyRequest()
    {
        const auto requests = m_server.requests();
        if (requests.size() != 1)
            qFatal("expected one request, got %lld", static_cast<long long>(requests.size()));
        return requests.first();
    }

    static void addTransportRows()
    {
        QTest::addColumn<Transport>("transport");
        QTest::newRow("get") << Transport::Get;
        QTest::newRow("getWithData") << Transport::GetWithData;
        QTest::newRow("post") << Transport::Post;
        QTest::newRow("postWithResultCode") << Transport::PostWithResultCode;
    }

private Q_SLOTS:
    void initTestCase()
    {
        KeychainBackend::install(std::make_unique<FakeKeychainBackend>());
        auto vpn = std::make_unique<FakeVPNManager>();
        m_vpn = vpn.get();
        NEVPNManager::installShared(std::move(vpn));
        VPNHelper::shared().setManager(NEVPNManager::shared());
        QVERIFY(m_dir.isValid());
        QVERIFY(m_server.serveAsService(m_dir.filePath(QStringLiteral("korvane-bundle.ini"))));
        QCOMPARE(Client::serverPath(), m_server.baseUrl());
    }

    void init()
    {
        m_server.clearRequests();
        m_server.setFallback({200, R"({"ok":true})", "application/json"});
        Preferences::setToken(std::nullopt);
        Preferences::setEmail(std::nullopt);
        Preferences::setPassword(std::nullopt);
    }

    void singleFieldFormIsTheExact161ByteBody()
    {
        auto received = std::make_shared<Received>();
        start(Transport::Post, url(QStringLiteral("auth/signup")), false, received);
        QTRY_VERIFY_WITH_TIMEOUT(received->called, 15000);

        const QByteArray expected = "\r\n--" + boundary() + "\r\nContent-Disposition: form-data; name=\"uid\"\r\n\r\nA"
            + "\r\n--" + boundary() + "--\r\n";
        QCOMPARE(expected.size(), 161);
        const auto request = onlyRequest();
        QCOMPARE(request.method, QStringLiteral("POST"));
        QCOMPARE(request.body, expected);
        QCOMPARE(request.namesOf(QStringLiteral("content-length")), QStringList{QStringLiteral("Content-length")});
        QCOMPARE(request.header(QStringLiteral("Content-length")), QStringLiteral("161"));
    }

    void postHeadersAreSpelledExactlyAndNotDuplicated()
    {
        auto received = std::make_shared<Received>();
        start(Transport::Post, url(QStringLiteral("auth/signup")), false, received);
        QTRY_VERIFY_WITH_TIMEOUT(received->called, 15000);

        const auto request = onlyRequest();
        QCOMPARE(request.namesOf(QStringLiteral("content-type")), QStringList{QStringLiteral("Content-type")});
        QCOMPARE(request.header(QStringLiteral("Content-type")),
                 QStringLiteral("multipart/form-data; boundary=--------------------------619808205185333631612156"));
        QCOMPARE(request.namesOf(QStringLiteral("accept")), QStringList{QStringLiteral("Accept")});
        QCOMPARE(request.header(QStringLiteral("Accept")), QStringLiteral("application/json"));
        QCOMPARE(request.namesOf(QStringLiteral("cache-control")), QStringList{QStringLiteral("Cache-control")});
        QCOMPARE(request.header(QStringLiteral("Cache-control")), QStringLiteral("no-cache"));
        QVERIFY(request.namesOf(QStringLiteral("authorization")).isEmpty());

        // Besides ours, only the headers Qt's HTTP stack always sends.
        QStringList names;
        for (const auto &[name, value] : request.headers)
            names.append(name);
        names.sort();
        QCOMPARE(names, (QStringList{QStringLiteral("Accept"), QStringLiteral("Accept-Encoding"),
                                     QStringLiteral("Accept-Language"), QStringLiteral("Cache-control"),
                                     QStringLiteral("Connection"), QStringLiteral("Content-length"),
                                     QStringLiteral("Content-type"), QStringLiteral("Host"),
                                     QStringLiteral("User-Agent")}));
    }

    void getSendsTheDefaultHeadersAndNoBody()
    {
        auto received = std::make_shared<Received>();
        start(Transport::Get, url(QStringLiteral("users/me/regions/best")), false, received);
        QTRY_VERIFY_WITH_TIMEOUT(received->called, 15000);

        const auto request = onlyRequest();
        QCOMPARE(request.method, QStringLiteral("GET"));
        QVERIFY(request.body.isEmpty());
        QCOMPARE(request.header(QStringLiteral("Accept")), QStringLiteral("application/json"));
        QCOMPARE(request.header(QStringLiteral("Cache-control")), QStringLiteral("no-cache"));
        QVERIFY(request.namesOf(QStringLiteral("authorization")).isEmpty());
        QVERIFY(request.namesOf(QStringLiteral("content-type")).isEmpty());
        // The empty body that keeps a GET from being sent twice shows as a length of 0.
        for (const auto &[name, value] : request.headers) {
            if (name.toLower() == QLatin1String("content-length"))
                QCOMPARE(value, QStringLiteral("0"));
        }
    }

    void authorisedRequestCarriesBearerToken_data()
    {
        QTest::addColumn<Transport>("transport");
        QTest::addColumn<std::optional<QString>>("token");
        QTest::addColumn<QString>("expected");
        QTest::newRow("get without token") << Transport::Get << std::optional<QString>() << QStringLiteral("Bearer ");
        QTest::newRow("post without token") << Transport::Post << std::optional<QString>() << QStringLiteral("Bearer ");
        QTest::newRow("get with token") << Transport::Get << std::optional<QString>(QStringLiteral("t0k"))
                                        << QStringLiteral("Bearer t0k");
        QTest::newRow("postWithResultCode with token")
            << Transport::PostWithResultCode << std::optional<QString>(QStringLiteral("t0k")) << QStringLiteral("Bearer t0k");
    }

    void authorisedRequestCarriesBearerToken()
    {
        QFETCH(Transport, transport);
        QFETCH(std::optional<QString>, token);
        QFETCH(QString, expected);
        Preferences::setToken(token);
        QCOMPARE(Client::shared().authHeaders().value(QStringLiteral("Authorization")), expected);

        StdoutCapture capture;
        auto received = std::make_shared<Received>();
        start(transport, url(QStringLiteral("users/me")), true, received);
        QTRY_VERIFY_WITH_TIMEOUT(received->called, 15000);
        const auto request = onlyRequest();
        QCOMPARE(request.namesOf(QStringLiteral("authorization")), QStringList{QStringLiteral("Authorization")});
        QCOMPARE(request.header(QStringLiteral("Authorization")), expected);
    }

    void emptyValueStillSendsItsPart()
    {
        auto received = std::make_shared<Received>();
        start(Transport::Post, url(QStringLiteral("auth/reset-password")), false, received,
              {{QStringLiteral("email"), QString()}});
        QTRY_VERIFY_WITH_TIMEOUT(received->called, 15000);
        QCOMPARE(onlyRequest().body, "\r\n--" + boundary() + "\r\nContent-Disposition: form-data; name=\"email\"\r\n\r\n"
                                         + "\r\n--" + boundary() + "--\r\n");
    }

    void emptyFormSendsOnlyTheClosingDelimiter()
    {
        auto received = std::make_shared<Received>();
        start(Transport::Post, url(QStringLiteral("auth/signup")), false, received, {});
        QTRY_VERIFY_WITH_TIMEOUT(received->called, 15000);
        const auto request = onlyRequest();
        QCOMPARE(request.body, "\r\n--" + boundary() + "--\r\n");
        QCOMPARE(request.header(QStringLiteral("Content-length")), QString::number(request.body.size()));
    }

    void postDataSendsOneBase64Part()
    {
        bool called = false;
        const QByteArray data("\x00\xff\x10receipt", 10);
        Client::shared().postData(url(QStringLiteral("receipt-validator/itunes")), QStringLiteral("receipt"), data, false,
                                  [&](std::optional<Error>, std::optional<JSON>) { called = true; });
        QTRY_VERIFY_WITH_TIMEOUT(called, 15000);
        QCOMPARE(onlyRequest().body, "\r\n--" + boundary() + "\r\nContent-Disposition: form-data; name=\"receipt\"\r\n\r\n"
                                         + data.toBase64() + "\r\n--" + boundary() + "--\r\n");
    }

    void utf8FieldsGoInUnescaped()
    {
        auto received = std::make_shared<Received>();
        start(Transport::Post, url(QStringLiteral("auth/login/email")), false, received,
              {{QStringLiteral("email"), QStringLiteral("jos\u00e9@x\"y")}});
        QTRY_VERIFY_WITH_TIMEOUT(received->called, 15000);
        const auto request = onlyRequest();
        QVERIFY(request.body.contains(QStringLiteral("\r\n\r\njos\u00e9@x\"y\r\n--").toUtf8()));
        QCOMPARE(request.header(QStringLiteral("Content-length")), QString::number(request.body.size()));
    }

    void sessionResetOnlyOnTheJsonGet_data()
    {
        QTest::addColumn<Transport>("transport");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("resets");
        QTest::newRow("get E0112") << Transport::Get << QByteArray(R"({"code":"E0112"})") << true;
        QTest::newRow("get E0112 beside other members")
            << Transport::Get << QByteArray(R"({"errors":{},"message":"Session expired","code":"E0112"})") << true;
        QTest::newRow("get lower-case e0112") << Transport::Get << QByteArray(R"({"code":"e0112"})") << false;
        QTest::newRow("get number 112") << Transport::Get << QByteArray(R"({"code":112})") << false;
        QTest::newRow("get nested code") << Transport::Get << QByteArray(R"({"error":{"code":"E0112"}})") << false;
        QTest::newRow("getWithData E0112") << Transport::GetWithData << QByteArray(R"({"code":"E0112"})") << false;
        QTest::newRow("post E0112") << Transport::Post << QByteArray(R"({"code":"E0112"})") << false;
        QTest::newRow("postWithResultCode E0112") << Transport::PostWithResultCode << QByteArray(R"({"code":"E0112"})") << false;
    }

    void sessionResetOnlyOnTheJsonGet()
    {
        QFETCH(Transport, transport);
        QFETCH(QByteArray, body);
        QFETCH(bool, resets);
        Preferences::setEmail(QStringLiteral("user@example.com"));
        Preferences::setToken(QStringLiteral("t0k"));
        Preferences::setPassword(QStringLiteral("secret"));
        Preferences::setServer(QStringLiteral("vpn1.example.com"));
        QVERIFY(!Preferences::defaultKeychain().set(QStringLiteral("device-uid"), QStringLiteral("uid")));
        m_server.respond(QStringLiteral("/api/users/me/plan"), {401, body, "application/json"});

        StdoutCapture capture;
        const int stopsBefore = m_vpn->fakeConnection()->stops;
        auto received = std::make_shared<Received>();
        start(transport, url(QStringLiteral("users/me/plan")), true, received);
        if (resets) {
            QTRY_VERIFY_WITH_TIMEOUT(!Preferences::email(), 15000);
            QTRY_COMPARE(m_vpn->fakeConnection()->stops, stopsBefore + 1);
            QCoreApplication::processEvents();
            QVERIFY(!received->called);
            QCOMPARE(Preferences::token(), std::nullopt);
            QCOMPARE(Preferences::password(), std::nullopt);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(received->called, 15000);
            QVERIFY(!received->error);
            QVERIFY(received->json);
            QCOMPARE(received->json->raw(), nlohmann::json::parse(body.toStdString()));
            QCOMPARE(Preferences::email(), QStringLiteral("user@example.com"));
            QCOMPARE(Preferences::token(), QStringLiteral("t0k"));
            QCOMPARE(Preferences::password(), QStringLiteral("secret"));
        }
        // What the reset leaves alone.
        QCOMPARE(Preferences::server(), QStringLiteral("vpn1.example.com"));
        QCOMPARE(Preferences::defaultKeychain()[QStringLiteral("uid")], QStringLiteral("device-uid"));
        m_server.respond(QStringLiteral("/api/users/me/plan"), {200, R"({"ok":true})", "application/json"});
    }

    void jsonBodyWithErrorStatusIsDeliveredAsResult_data()
    {
        QTest::addColumn<Transport>("transport");
        QTest::addColumn<int>("status");
        QTest::newRow("post 500") << Transport::Post << 500;
        QTest::newRow("post 400") << Transport::Post << 400;
        QTest::newRow("post 401") << Transport::Post << 401;
        QTest::newRow("get 404") << Transport::Get << 404;
        QTest::newRow("get 503") << Transport::Get << 503;
        QTest::newRow("getWithData 403") << Transport::GetWithData << 403;
        QTest::newRow("postWithResultCode 422") << Transport::PostWithResultCode << 422;
    }

    void jsonBodyWithErrorStatusIsDeliveredAsResult()
    {
        QFETCH(Transport, transport);
        QFETCH(int, status);
        const QByteArray body = R"({"errors":{"email":["taken"]},"message":"Nope","code":"E0100"})";
        m_server.setFallback({status, body, "application/json"});

        StdoutCapture capture;
        auto received = std::make_shared<Received>();
        start(transport, url(QStringLiteral("auth/login/email")), false, received);
        QTRY_VERIFY_WITH_TIMEOUT(received->called, 15000);
        QVERIFY(!received->error);
        QVERIFY(received->json);
        QCOMPARE((*received->json)[QStringLiteral("message")].stringValue(), QStringLiteral("Nope"));
        if (transport == Transport::GetWithData)
            QCOMPARE(received->data, body);
        else
            QCOMPARE(received->data, std::nullopt);
        if (transport == Transport::PostWithResultCode) {
            QCOMPARE(received->status, qint64(status));
            QCOMPARE(capture.lines(), QStringList{QString::number(status)});
        } else {
            QCOMPARE(received->status, std::nullopt);
            QCOMPARE(capture.lines(), QStringList());
        }
    }

    void unusableBodyGivesUnknownReplyError_data()
    {
        QTest::addColumn<Transport>("transport");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        const QByteArray html = "<html><head><title>502 Bad Gateway</title></head><body>Bad Gateway</body></html>";
        QTest::newRow("get empty") << Transport::Get << 200 << QByteArray() << QByteArray("application/json");
        QTest::newRow("post empty") << Transport::Post << 200 << QByteArray() << QByteArray("application/json");
        QTest::newRow("getWithData empty") << Transport::GetWithData << 204 << QByteArray() << QByteArray("text/plain");
        QTest::newRow("get html") << Transport::Get << 502 << html << QByteArray("text/html");
        QTest::newRow("post html") << Transport::Post << 200 << html << QByteArray("text/html");
        QTest::newRow("getWithData html") << Transport::GetWithData << 500 << html << QByteArray("text/html");
        QTest::newRow("post truncated json") << Transport::Post << 200 << QByteArray("{\"access_token\":\"ab")
                                             << QByteArray("application/json");
        QTest::newRow("postWithResultCode empty") << Transport::PostWithResultCode << 204 << QByteArray()
                                                  << QByteArray("application/json");
        QTest::newRow("postWithResultCode html") << Transport::PostWithResultCode << 502 << html << QByteArray("text/html");
    }

    void unusableBodyGivesUnknownReplyError()
    {
        QFETCH(Transport, transport);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        m_server.setFallback({status, body, contentType});

        StdoutCapture capture;
        auto received = std::make_shared<Received>();
        start(transport, url(QStringLiteral("users/me")), false, received);
        QTRY_VERIFY_WITH_TIMEOUT(received->called, 15000);
        QCOMPARE(received->error, (Error{QStringLiteral("Unknown error"), 0, QString()}));
        QCOMPARE(received->json.has_value(), false);
        QCOMPARE(received->data, std::nullopt);
        if (transport == Transport::PostWithResultCode) {
            // The status code still reaches the caller beside the error.
            QCOMPARE(received->status, qint64(status));
            QCOMPARE(capture.lines(), QStringList{QString::number(status)});
        } else {
            QCOMPARE(received->status, std::nullopt);
            QCOMPARE(capture.lines(), QStringList());
        }
    }

    void transportErrorIsPrintedOnceAndHandedOn_data() { addTransportRows(); }

    void transportErrorIsPrintedOnceAndHandedOn()
    {
        QFETCH(Transport, transport);
        const QString closed = QStringLiteral("http://127.0.0.1:%1/api/users/me").arg(closedPort());

        StdoutCapture capture;
        auto received = std::make_shared<Received>();
        start(transport, closed, true, received);
        QTRY_VERIFY_WITH_TIMEOUT(received->called, 15000);
        QCoreApplication::processEvents();
        QCOMPARE(received->calls, 1);
        QVERIFY(received->error);
        QCOMPARE(received->error->domain, QStringLiteral("QNetworkReply"));
        QCOMPARE(received->error->code, qint64(QNetworkReply::ConnectionRefusedError));
        QCOMPARE(received->json.has_value(), false);
        QCOMPARE(received->data, std::nullopt);
        QCOMPARE(received->status, std::nullopt);
        QCOMPARE(capture.lines(), QStringList{received->error->localizedDescription()});
        QCOMPARE(received->error->description, QStringLiteral("Connection refused"));
    }

    void completionRunsOnMainThreadAfterTheCallReturns_data()
    {
        QTest::addColumn<Transport>("transport");
        QTest::addColumn<QString>("target");
        QTest::newRow("get answered") << Transport::Get << QStringLiteral("served");
        QTest::newRow("post answered") << Transport::Post << QStringLiteral("served");
        QTest::newRow("get refused") << Transport::Get << QStringLiteral("closed");
        QTest::newRow("postWithResultCode refused") << Transport::PostWithResultCode << QStringLiteral("closed");
        QTest::newRow("getWithData unknown scheme") << Transport::GetWithData << QStringLiteral("nope://x/api/");
        QTest::newRow("post empty address") << Transport::Post << QString();
    }

    void completionRunsOnMainThreadAfterTheCallReturns()
    {
        QFETCH(Transport, transport);
        QFETCH(QString, target);
        QString address = target;
        if (target == QLatin1String("served"))
            address = url(QStringLiteral("users/me"));
        else if (target == QLatin1String("closed"))
            address = QStringLiteral("http://127.0.0.1:%1/api/users/me").arg(closedPort());

        StdoutCapture capture;
        auto received = std::make_shared<Received>();
        start(transport, address, false, received);
        QVERIFY(!received->called);
        QTRY_VERIFY_WITH_TIMEOUT(received->called, 15000);
        QVERIFY(received->onMainThread);
        QCOMPARE(received->calls, 1);
    }


    void redirectsAreFollowedOnlyWithinTheServiceOrigin_data()
    {
        QTest::addColumn<Transport>("transport");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("target"); // "same", "other host" or "other scheme"
        QTest::addColumn<bool>("followed");
        QTest::newRow("get 302 within the service") << Transport::Get << 302 << QStringLiteral("same") << true;
        QTest::newRow("getWithData 301 within the service") << Transport::GetWithData << 301 << QStringLiteral("same") << true;
        QTest::newRow("get 307 within the service") << Transport::Get << 307 << QStringLiteral("same") << true;
        QTest::newRow("post 307 within the service") << Transport::Post << 307 << QStringLiteral("same") << true;
        QTest::newRow("getWithData 308 within the service") << Transport::GetWithData << 308 << QStringLiteral("same") << true;
        QTest::newRow("get 302 to another host") << Transport::Get << 302 << QStringLiteral("other host") << false;
        QTest::newRow("getWithData 308 to another host") << Transport::GetWithData << 308 << QStringLiteral("other host") << false;
        QTest::newRow("post 307 to another host") << Transport::Post << 307 << QStringLiteral("other host") << false;
        QTest::newRow("post 303 to another host") << Transport::Post << 303 << QStringLiteral("other host") << false;
        QTest::newRow("postWithResultCode 308 to another host")
            << Transport::PostWithResultCode << 308 << QStringLiteral("other host") << false;
        QTest::newRow("get 302 to another scheme") << Transport::Get << 302 << QStringLiteral("other scheme") << false;
    }

    void redirectsAreFollowedOnlyWithinTheServiceOrigin()
    {
        QFETCH(Transport, transport);
        QFETCH(int, status);
        QFETCH(QString, target);
        QFETCH(bool, followed);
        LoopbackServer other;
        other.setFallback({200, R"({"stolen":true})"});
        QByteArray location = m_server.baseUrl().toUtf8() + "users/moved";
        if (target == QLatin1String("other host"))
            location = other.baseUrl().toUtf8() + "users/moved";
        else if (target == QLatin1String("other scheme"))
            location = "https://127.0.0.1:" + QByteArray::number(other.port()) + "/api/users/moved";
        m_server.respond(QStringLiteral("/api/users/me"), {status, {}, "application/json", LoopbackServer::Ending::Close,
                                                           {{"Location", location}}});
        m_server.respond(QStringLiteral("/api/users/moved"), {200, R"({"moved":true})"});
        Preferences::setToken(QStringLiteral("t0k"));

        StdoutCapture capture;
        auto received = std::make_shared<Received>();
        start(transport, url(QStringLiteral("users/me")), true, received);
        QTRY_VERIFY_WITH_TIMEOUT(received->called, 15000);
        if (followed) {
            QVERIFY(!received->error);
            QVERIFY(received->json);
            QVERIFY((*received->json)[QStringLiteral("moved")].boolValue());
            QCOMPARE(m_server.requestsTo(QStringLiteral("/api/users/moved")).size(), 1);
        } else {
            QVERIFY(received->error);
            QCOMPARE(received->error->domain, QStringLiteral("QNetworkReply"));
            QCOMPARE(received->json.has_value(), false);
            QCOMPARE(m_server.requestsTo(QStringLiteral("/api/users/moved")).size(), 0);
        }
        QCOMPARE(other.requests().size(), 0);
        QCOMPARE(m_server.requestsTo(QStringLiteral("/api/users/me")).size(), 1);
    }

    // A connection the server closes before answering (a fresh one, or one kept alive from the
    // request before, as servers close idle connections just as the next request comes in):
    // each call reaches the service once and fails; five calls are five requests.
    void everyCallReachesTheServiceOnceWhenItsConnectionClosesUnanswered_data()
    {
        QTest::addColumn<Transport>("transport");
        QTest::addColumn<bool>("afterKeptAliveRequest");
        for (const auto &[name, transport] : {std::pair("get", Transport::Get), std::pair("getWithData", Transport::GetWithData),
                                              std::pair("post", Transport::Post),
                                              std::pair("postWithResultCode", Transport::PostWithResultCode)}) {
            QTest::addRow("%s on a fresh connection", name) << transport << false;
            QTest::addRow("%s after a kept-alive request", name) << transport << true;
        }
    }

    void everyCallReachesTheServiceOnceWhenItsConnectionClosesUnanswered()
    {
        QFETCH(Transport, transport);
        QFETCH(bool, afterKeptAliveRequest);
        // The server keeps this connection open; Qt would reuse it for the next request.
        m_server.respond(QStringLiteral("/api/users/me/plan"), {200, R"({"ok":true})", "application/json",
                                                               LoopbackServer::Ending::KeepAlive});
        m_server.respond(QStringLiteral("/api/auth/login/email"), {200, R"({"access_token":"t"})", "application/json",
                                                                  LoopbackServer::Ending::DropUnanswered});
        StdoutCapture capture;
        QList<std::shared_ptr<Received>> calls;
        for (int i = 0; i < 5; ++i) {
            if (afterKeptAliveRequest) {
                auto first = std::make_shared<Received>();
                start(Transport::Get, url(QStringLiteral("users/me/plan")), false, first);
                QTRY_VERIFY_WITH_TIMEOUT(first->called, 15000);
                QVERIFY(!first->error);
            }
            auto received = std::make_shared<Received>();
            start(transport, url(QStringLiteral("auth/login/email")), false, received);
            QTRY_VERIFY_WITH_TIMEOUT(received->called, 15000);
            QVERIFY(received->error);
            QCOMPARE(received->error->domain, QStringLiteral("QNetworkReply"));
            QCOMPARE(received->json.has_value(), false);
            calls.append(received);
        }
        // A re-send would arrive right after the first one was dropped.
        QTest::qWait(300);
        QCOMPARE(m_server.requestsTo(QStringLiteral("/api/auth/login/email")).size(), 5);
        for (const auto &received : std::as_const(calls))
            QCOMPARE(received->calls, 1);
        m_server.respond(QStringLiteral("/api/users/me/plan"), {200, R"({"ok":true})"});
        m_server.respond(QStringLiteral("/api/auth/login/email"), {200, R"({"ok":true})"});
    }

    // A 307 sends the request again at the new address; that one too goes out once.
    void aRedirectedRequestIsSentOnceAtItsNewAddress_data() { addTransportRows(); }

    void aRedirectedRequestIsSentOnceAtItsNewAddress()
    {
        QFETCH(Transport, transport);
        m_server.respond(QStringLiteral("/api/users/me"), {307, {}, "application/json", LoopbackServer::Ending::Close,
                                                          {{"Location", m_server.baseUrl().toUtf8() + "users/moved"}}});
        m_server.respond(QStringLiteral("/api/users/moved"), {200, R"({"ok":true})", "application/json",
                                                             LoopbackServer::Ending::DropUnanswered});
        StdoutCapture capture;
        auto received = std::make_shared<Received>();
        start(transport, url(QStringLiteral("users/me")), false, received);
        QTRY_VERIFY_WITH_TIMEOUT(received->called, 15000);
        QVERIFY(received->error);
        QTest::qWait(300);
        QCOMPARE(m_server.requestsTo(QStringLiteral("/api/users/me")).size(), 1);
        QCOMPARE(m_server.requestsTo(QStringLiteral("/api/users/moved")).size(), 1);
        QCOMPARE(received->calls, 1);
        m_server.respond(QStringLiteral("/api/users/me"), {200, R"({"ok":true})"});
        m_server.respond(QStringLiteral("/api/users/moved"), {200, R"({"ok":true})"});
    }

    // A connection opened ahead (while the VPN profile loads) carries the next request: the
    // server sees one connection, opened before the request, and the request once on it.
    void aConnectionOpenedAheadCarriesTheNextRequest_data() { addTransportRows(); }

    void aConnectionOpenedAheadCarriesTheNextRequest()
    {
        QFETCH(Transport, transport);
        const int before = m_server.connectionsAccepted();
        Client::shared().openConnectionAhead();
        QTRY_COMPARE_WITH_TIMEOUT(m_server.connectionsAccepted(), before + 1, 5000);
        QCOMPARE(m_server.requests().size(), 0);

        auto received = std::make_shared<Received>();
        start(transport, url(QStringLiteral("config/ipsec/7")), true, received);
        QTRY_VERIFY_WITH_TIMEOUT(received->called, 15000);
        QVERIFY(!received->error);
        QVERIFY(received->json && (*received->json)[QStringLiteral("ok")].boolValue());
        QCOMPARE(m_server.requests().size(), 1);
        QCOMPARE(m_server.connectionsAccepted(), before + 1);
    }

    // Dropped unanswered by the server, the request that rode on the connection opened ahead
    // fails and is not sent again; the next request opens a connection of its own.
    void aRequestOnTheConnectionOpenedAheadIsSentOnce_data() { addTransportRows(); }

    void aRequestOnTheConnectionOpenedAheadIsSentOnce()
    {
        QFETCH(Transport, transport);
        m_server.respond(QStringLiteral("/api/config/ipsec/7"), {200, R"({"ok":true})", "application/json",
                                                                LoopbackServer::Ending::DropUnanswered});
        StdoutCapture capture;
        const int before = m_server.connectionsAccepted();
        Client::shared().openConnectionAhead();
        QTRY_COMPARE_WITH_TIMEOUT(m_server.connectionsAccepted(), before + 1, 5000);
        auto received = std::make_shared<Received>();
        start(transport, url(QStringLiteral("config/ipsec/7")), true, received);
        QTRY_VERIFY_WITH_TIMEOUT(received->called, 15000);
        QVERIFY(received->error);
        QCOMPARE(received->error->domain, QStringLiteral("QNetworkReply"));
        QTest::qWait(300);
        QCOMPARE(m_server.requestsTo(QStringLiteral("/api/config/ipsec/7")).size(), 1);
        QCOMPARE(received->calls, 1);

        auto next = std::make_shared<Received>();
        start(Transport::Get, url(QStringLiteral("users/me/plan")), true, next);
        QTRY_VERIFY_WITH_TIMEOUT(next->called, 15000);
        QVERIFY(!next->error);
        QCOMPARE(m_server.connectionsAccepted(), before + 2);
        m_server.respond(QStringLiteral("/api/config/ipsec/7"), {200, R"({"ok":true})"});
    }

    // A connection opened ahead that waited longer than its lifetime is closed, not used: the
    // request opens a new one.
    void aConnectionOpenedAheadIsNotUsedOnceItHasWaitedTooLong()
    {
        Client::Limits limits = Client::shared().limits();
        const Client::Limits saved = limits;
        limits.connectionAheadLifetime = std::chrono::milliseconds(1);
        Client::shared().setLimits(limits);
        const int before = m_server.connectionsAccepted();
        Client::shared().openConnectionAhead();
        QTRY_COMPARE_WITH_TIMEOUT(m_server.connectionsAccepted(), before + 1, 5000);
        QTest::qWait(20);

        auto received = std::make_shared<Received>();
        start(Transport::Get, url(QStringLiteral("users/me/plan")), true, received);
        QTRY_VERIFY_WITH_TIMEOUT(received->called, 15000);
        Client::shared().setLimits(saved);
        QVERIFY(!received->error);
        QCOMPARE(m_server.requests().size(), 1);
        QCOMPARE(m_server.connectionsAccepted(), before + 2);
    }

    void postsInARowEachSucceed()
    {
        m_server.setFallback({200, R"({"ok":true})", "application/json", LoopbackServer::Ending::KeepAlive});
        for (int i = 0; i < 3; ++i) {
            auto received = std::make_shared<Received>();
            start(i == 1 ? Transport::Get : Transport::Post, url(QStringLiteral("auth/signup")), false, received);
            QTRY_VERIFY_WITH_TIMEOUT(received->called, 15000);
            QVERIFY(!received->error);
        }
        QCOMPARE(m_server.requests().size(), 3);
    }

    void headerWithAControlCharacterIsNeverSent_data()
    {
        QTest::addColumn<Transport>("transport");
        QTest::addColumn<QString>("token");
        QTest::newRow("get, CR LF") << Transport::Get << QStringLiteral("t0k\r\nX-Injected: 1");
        QTest::newRow("post, LF") << Transport::Post << QStringLiteral("t0k\nHost: evil.example");
        QTest::newRow("getWithData, CR") << Transport::GetWithData << QStringLiteral("t0k\r");
        QTest::newRow("postWithResultCode, NUL") << Transport::PostWithResultCode << QStringLiteral("t0k") + QChar(0) + QStringLiteral("x");
        QTest::newRow("get, DEL") << Transport::Get << QStringLiteral("t0k\x7f");
        QTest::newRow("post, ESC") << Transport::Post << QStringLiteral("t0k\x1b[2J");
    }

    void headerWithAControlCharacterIsNeverSent()
    {
        QFETCH(Transport, transport);
        QFETCH(QString, token);
        Preferences::setToken(token);

        StdoutCapture capture;
        auto received = std::make_shared<Received>();
        start(transport, url(QStringLiteral("users/me")), true, received);
        QVERIFY(!received->called);
        QTRY_VERIFY_WITH_TIMEOUT(received->called, 15000);
        QCOMPARE(received->error, Client::headerRefusedError());
        QCOMPARE(received->json.has_value(), false);
        QCOMPARE(capture.lines(), QStringList{Client::headerRefusedError().localizedDescription()});
        QTest::qWait(100);
        QVERIFY(m_server.requests().isEmpty());
    }

    void slowTrickleEndsAtTheOverallDeadline()
    {
        // A byte every 100 ms never trips the idle time-out; the deadline ends it.
        StreamingServer trickle("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n", " ", 100);
        const Client::Limits saved = Client::shared().limits();
        Client::Limits limits = saved;
        limits.deadline = std::chrono::milliseconds(1500);
        Client::shared().setLimits(limits);

        StdoutCapture capture;
        auto received = std::make_shared<Received>();
        QElapsedTimer clock;
        clock.start();
        start(Transport::Get, trickle.url(), false, received);
        QTRY_VERIFY_WITH_TIMEOUT(received->called, 15000);
        Client::shared().setLimits(saved);
        QVERIFY(clock.elapsed() >= 1400);
        QVERIFY(trickle.sent() > 0);
        QCOMPARE(received->error,
                 (Error{QStringLiteral("QNetworkReply"), QNetworkReply::TimeoutError, QStringLiteral("The request timed out.")}));
    }

    void oversizedReplyIsCutOffWithAnError_data()
    {
        QTest::addColumn<Transport>("transport");
        QTest::addColumn<QByteArray>("head");
        QTest::newRow("get, endless body without length") << Transport::Get
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n[");
        QTest::newRow("post, endless body without length") << Transport::Post
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n[");
        QTest::newRow("getWithData, announced length past the bound") << Transport::GetWithData
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 99999999999\r\n\r\n[");
    }

    void oversizedReplyIsCutOffWithAnError()
    {
        QFETCH(Transport, transport);
        QFETCH(QByteArray, head);
        StreamingServer endless(head, QByteArray(64 * 1024, ' '), 1);

        StdoutCapture capture;
        auto received = std::make_shared<Received>();
        start(transport, endless.url(), false, received);
        QTRY_VERIFY_WITH_TIMEOUT(received->called, 30000);
        QCOMPARE(received->error, Client::replyTooLargeError());
        QCOMPARE(received->json.has_value(), false);
        QCOMPARE(capture.lines(), QStringList{Client::replyTooLargeError().localizedDescription()});
        // Cut off soon after 16 MiB (what the sockets hold between the two ends aside).
        QVERIFY2(endless.sent() <= 16 * 1024 * 1024 + 8 * 1024 * 1024, qPrintable(QString::number(endless.sent())));
    }

    // Replies of up to 16 MiB are taken in; one announcing more ends as soon as its length is
    // known, however slowly its body comes.
    void replyBodiesAreBoundAtSixteenMebibytes_data()
    {
        QTest::addColumn<Transport>("transport");
        QTest::addColumn<qint64>("announced");
        QTest::addColumn<bool>("taken");
        QTest::newRow("get, exactly 16 MiB") << Transport::Get << qint64(16 * 1024 * 1024) << true;
        QTest::newRow("post, exactly 16 MiB") << Transport::Post << qint64(16 * 1024 * 1024) << true;
        QTest::newRow("get, 16 MiB and one byte announced") << Transport::Get << qint64(16 * 1024 * 1024 + 1) << false;
        QTest::newRow("getWithData, 17 MiB announced") << Transport::GetWithData << qint64(17 * 1024 * 1024) << false;
        QTest::newRow("postWithResultCode, 16 MiB and one byte announced")
            << Transport::PostWithResultCode << qint64(16 * 1024 * 1024 + 1) << false;
    }

    void replyBodiesAreBoundAtSixteenMebibytes()
    {
        QFETCH(Transport, transport);
        QFETCH(qint64, announced);
        QFETCH(bool, taken);
        StdoutCapture capture;
        auto received = std::make_shared<Received>();
        if (taken) {
            QByteArray body(announced, ' ');
            body.front() = '[';
            body.back() = ']';
            m_server.respond(QStringLiteral("/api/users/me/regions"), {200, body});
            start(transport, url(QStringLiteral("users/me/regions")), false, received);
            QTRY_VERIFY_WITH_TIMEOUT(received->called, 30000);
            QVERIFY(!received->error);
            QVERIFY(received->json);
            QCOMPARE(received->json->raw(), nlohmann::json::array());
            m_server.respond(QStringLiteral("/api/users/me/regions"), {200, R"({"ok":true})"});
            return;
        }
        // The head and the body's first bytes, then nothing: only the announced length can end it
        // before the ten idle seconds would.
        StreamingServer stalled("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                                    + QByteArray::number(announced) + "\r\n\r\n[1,2,",
                                " ", 3600 * 1000);
        start(transport, stalled.url(), false, received);
        QTRY_VERIFY_WITH_TIMEOUT(received->called, 30000);
        QCOMPARE(received->error, Client::replyTooLargeError());
        QCOMPARE(received->json.has_value(), false);
    }

    void regionListOfTenThousandRegionsFitsTheBound()
    {
        const nlohmann::json list = nlohmann::json::parse(RegionReply::make(10'000).toStdString());
        const QByteArray body = QByteArray::fromStdString(list.dump(4)); // generously indented
        m_server.respond(QStringLiteral("/api/users/me/regions"), {200, body});

        auto received = std::make_shared<Received>();
        start(Transport::GetWithData, url(QStringLiteral("users/me/regions")), true, received);
        QTRY_VERIFY_WITH_TIMEOUT(received->called, 15000);
        QVERIFY(!received->error);
        QCOMPARE(received->data, body);
        QCOMPARE(received->json->raw().size(), size_t(10'000));
    }

    void silentServerEndsInTimeoutError()
    {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        QList<QTcpSocket *> accepted;
        connect(&silent, &QTcpServer::newConnection, this, [&] {
            while (auto *socket = silent.nextPendingConnection())
                accepted.append(socket);
        });

        StdoutCapture capture;
        auto received = std::make_shared<Received>();
        QElapsedTimer clock;
        clock.start();
        start(Transport::Get, QStringLiteral("http://127.0.0.1:%1/api/users/me/plan").arg(silent.serverPort()), false,
              received);
        QTRY_VERIFY_WITH_TIMEOUT(received->called, 30000);
        // Ten idle seconds end it: not sooner, and long before the overall deadline. Qt's
        // transfer timer is a coarse timer, which may fire up to 5% early.
        QVERIFY2(clock.elapsed() >= 9500 && clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!accepted.isEmpty());
        QCOMPARE(received->error,
                 (Error{QStringLiteral("QNetworkReply"), QNetworkReply::TimeoutError, QStringLiteral("The request timed out.")}));
        QCOMPARE(capture.lines(), QStringList{QStringLiteral("The request timed out.")});
    }

    void sharedClientIsOneInstance()
    {
        QCOMPARE(&Client::shared(), &Client::shared());
        QCOMPARE(Client::boundary(), QStringLiteral("--------------------------619808205185333631612156"));
        QCOMPARE(Client::boundary().size(), 50);
        QCOMPARE(Client::shared().defaultHeaders(),
                 (QHash<QString, QString>{{QStringLiteral("Accept"), QStringLiteral("application/json")},
                                          {QStringLiteral("Cache-control"), QStringLiteral("no-cache")}}));
    }
};

QTEST_GUILESS_MAIN(TestClient)
#include "tst_client.moc"
