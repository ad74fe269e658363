#include "support/StandinProcess.h"

#include <QtTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

// Every multipart body here uses this boundary, and the header below names the same one. The
// malformed-body rows swap it out to produce a mismatch.
const QByteArray boundary = "--------------------------619808205185333631612156";
const QByteArray clientContentType = "multipart/form-data; boundary=" + boundary;

using Fields = QList<QPair<QByteArray, QByteArray>>;

// The body exactly as the client lays it out.
QByteArray clientBody(const Fields &fields)
{
    // Each part opens with CR LF before its delimiter, so the body starts with "\r\n--". A value
    // has no trailing CR LF of its own, because the next delimiter's CR LF ends it. For {"a","1"}
    // the result is "\r\n--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--B--\r\n".
    // With no fields the loop adds nothing, and the body is only the closing delimiter.
    QByteArray body;
    for (const auto &[key, value] : fields)
        body += "\r\n--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + key + "\"\r\n\r\n" + value;
    return body + "\r\n--" + boundary + "--\r\n";
}

// status stays 0 when the reply carries no HTTP status, as with an aborted or failed connection.
// json is null when the body is not valid JSON.
struct Answer {
    int status = 0;
    QJsonDocument json;

    // Gives an empty object when the body is an array or is not JSON, so value() lookups then
    // return undefined rather than failing.
    QJsonObject object() const { return json.object(); }
    // A refusal is recognised by its shape: an "errors" object together with a "message" string.
    // Status is checked separately by each test.
    bool isRefusal() const
    {
        return object().value(QStringLiteral("errors")).isObject() && object().value(QStringLiteral("message")).isString();
    }
};

// A small HTTP client that sends what the application's client sends.
class Caller
{
public:
    explicit Caller(const QString &baseUrl)
        : m_baseUrl(baseUrl)
    {
        m_manager.setProxy(QNetworkProxy::NoProxy);
    }

    Answer get(const QString &path, const QByteArray &token = {})
    {
        QNetworkRequest request = makeRequest(path, token);
        return wait(m_manager.get(request));
    }

    // Fields keep their order and duplicates, so callers can send a field twice or leave one out.
    Answer post(const QString &path, const Fields &fields, const QByteArray &token = {})
    {
        return postRaw(path, clientBody(fields), clientContentType, token);
    }

    // The header names keep the client's exact casing, which requestLogShowsWhatTheClientSent
    // checks as keys in the log. The length is the byte count of the body.
    Answer postRaw(const QString &path, const QByteArray &body, const QByteArray &contentType, const QByteArray &token = {})
    {
        QNetworkRequest request = makeRequest(path, token);
        request.setRawHeader("Content-type", contentType);
        request.setRawHeader("Content-length", QByteArray::number(body.size()));
        return wait(m_manager.post(request, body));
    }

    // The default password is the one every seeded account in these tests logs in with. If the
    // login fails and no "access_token" is returned, the token comes back empty.
    QByteArray logIn(const QByteArray &email, const QByteArray &password = "korvane-demo")
    {
        const Answer answer = post(QStringLiteral("auth/login/email"), {{"email", email}, {"email_password", password}});
        return answer.object().value(QStringLiteral("access_token")).toString().toUtf8();
    }

private:
    // path is appended to a base URL ending in "/api/", so paths are written without a leading
    // slash.
    QNetworkRequest makeRequest(const QString &path, const QByteArray &token) const
    {
        QNetworkRequest request(QUrl(m_baseUrl + path));
        request.setRawHeader("Accept", "application/json");
        request.setRawHeader("Cache-control", "no-cache");
        // The header is skipped only for a null token. An empty but non-null token still sends
        // "Bearer " with nothing after it, which the revoked-token test relies on.
        if (!token.isNull())
            request.setRawHeader("Authorization", "Bearer " + token);
        return request;
    }

    // The finished connection is made before the isFinished check, so a reply that has already
    // finished neither hangs exec nor is missed.
    static Answer wait(QNetworkReply *reply)
    {
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // After 10 s the reply is aborted, which emits finished and ends the loop, so a hung
        // server fails the test instead of blocking it. The timer is parented to the reply and
        // goes away with it.
        QTimer::singleShot(10000, reply, &QNetworkReply::abort);
        if (!reply->isFinished())
            loop.exec();
        Answer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                      QJsonDocument::fromJson(reply->readAll())};
        // deleteLater rather than delete, since the reply is still inside signal delivery and the
        // manager created it. It is freed once control returns to an event loop.
        reply->deleteLater();
        return answer;
    }

    QString m_baseUrl;
    // Each Caller has its own manager, so Callers share no connections or cookies.
    QNetworkAccessManager m_manager;
};

} // namespace

// The test functions run in declaration order. m_standin is built with the test object, before
// initTestCase checks it.
class TestStandin : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_standin.isRunning(), qPrintable(m_standin.errorString()));
        // Caller's relative paths rely on the base URL being loopback with a numeric port and
        // ending in "/api/".
        QVERIFY(m_standin.baseUrl().contains(QRegularExpression(QStringLiteral("^http://127\\.0\\.0\\.1:\\d+/api/$"))));
    }

    // Runs before every test function (and once per data row), so sign-ups, redemptions,
    // revocations and request-log entries from one test never reach the next.
    void init() { QVERIFY(m_standin.reset()); }

    void demoLogInIssuesABearerToken()
    {
        Caller caller(m_standin.baseUrl());
        const Answer answer =
            caller.post(QStringLiteral("auth/login/email"), {{"email", "demo@korvane.io"}, {"email_password", "korvane-demo"}});
        QCOMPARE(answer.status, 200);
        const QString token = answer.object().value(QStringLiteral("access_token")).toString();
        QVERIFY(!token.isEmpty());
        QCOMPARE(answer.object().value(QStringLiteral("token_type")).toString(), QStringLiteral("Bearer"));
        QVERIFY(!answer.object().contains(QStringLiteral("errors")));

        // The token from the login must work at once on an authenticated endpoint and name the
        // same account.
        const Answer me = caller.get(QStringLiteral("users/me"), token.toUtf8());
        QCOMPARE(me.status, 200);
        QCOMPARE(me.object().value(QStringLiteral("email")).toString(), QStringLiteral("demo@korvane.io"));
    }

    void refusalsCarryErrorsAndMessage_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<Fields>("fields");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");

        // A valid upper-case UUID. The "lower-case uid" row sends the same value lowered, so only
        // the case rule can cause the refusal.
        const QByteArray uid = "5F3C9A2E-8B1D-4E7A-9C6B-2D4F8A1E3B70";
        QTest::newRow("wrong password") << "auth/login/email"
                                        << Fields{{"email", "demo@korvane.io"}, {"email_password", "wrong-password"}} << 401
                                        << "These credentials do not match our records.";
        QTest::newRow("unknown e-mail") << "auth/login/email"
                                        << Fields{{"email", "nobody@korvane.io"}, {"email_password", "korvane-demo"}} << 401
                                        << "These credentials do not match our records.";
        // A missing field is a validation refusal (422), unlike the malformed bodies below, which
        // get 400.
        QTest::newRow("missing field") << "auth/login/email" << Fields{{"email", "demo@korvane.io"}} << 422
                                       << "The email password field is required.";
        QTest::newRow("sign-up with a taken e-mail")
            << "auth/email"
            << Fields{{"email", "demo@korvane.io"}, {"email_password", "secret1"}, {"uid", uid}, {"platform", "macSA"}}
            << 422 << "The email has already been taken.";
        QTest::newRow("sign-up with a lower-case uid")
            << "auth/email"
            << Fields{{"email", "new@korvane.io"}, {"email_password", "secret1"}, {"uid", uid.toLower()}, {"platform", "macSA"}}
            << 422 << "The uid must be an upper-case UUID.";
        QTest::newRow("sign-up without platform")
            << "auth/email" << Fields{{"email", "new@korvane.io"}, {"email_password", "secret1"}, {"uid", uid}} << 422
            << "The platform field is required.";
    }

    // Besides status and message, this checks that a refused login or sign-up never also hands out
    // a token.
    void refusalsCarryErrorsAndMessage()
    {
        QFETCH(QString, path);
        QFETCH(Fields, fields);
        QFETCH(int, status);
        QFETCH(QString, message);
        const Answer answer = Caller(m_standin.baseUrl()).post(path, fields);
        QCOMPARE(answer.status, status);
        QVERIFY(answer.isRefusal());
        QCOMPARE(answer.object().value(QStringLiteral("message")).toString(), message);
        QVERIFY(!answer.object().contains(QStringLiteral("access_token")));
    }

    // Each row is a login body that differs from a good one in one way, so the 400 must come from
    // the body's layout alone.
    void malformedMultipartBodyIsRefused_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");

        const QByteArray good = clientBody({{"email", "demo@korvane.io"}, {"email_password", "korvane-demo"}});
        QByteArray otherBoundary = good;
        otherBoundary.replace(boundary, "----otherboundary");
        // Header and body agree on this other boundary, and the request is still refused, so only
        // the client's boundary is accepted.
        QTest::newRow("another boundary") << QByteArray("multipart/form-data; boundary=----otherboundary") << otherBoundary;
        // mid(2) drops the first CR LF, so the body starts directly with "--" and the boundary.
        QTest::newRow("no leading CR LF") << clientContentType << good.mid(2);
        // The closing "\r\n--B--\r\n" has boundary.size() + 8 bytes. Cutting boundary.size() + 6
        // removes "--B--\r\n" and leaves the body ending in "korvane-demo\r\n".
        QTest::newRow("no closing delimiter") << clientContentType << good.left(good.size() - boundary.size() - 6);
        QTest::newRow("bytes after the closing delimiter") << clientContentType << good + "extra";
        QByteArray typedPart = good;
        // Adds a Content-Type line to the email part's headers. Parts with anything beyond
        // Content-Disposition are refused.
        typedPart.replace("name=\"email\"\r\n", "name=\"email\"\r\nContent-Type: text/plain\r\n");
        QTest::newRow("part with a content type") << clientContentType << typedPart;
        // Sends the email field twice and no password. The duplicate must give a 400 before any
        // missing-field 422.
        QByteArray twice = clientBody({{"email", "demo@korvane.io"}, {"email", "demo@korvane.io"}});
        QTest::newRow("field sent twice") << clientContentType << twice;
        // A well-formed body in another encoding is refused as well. Only multipart form data is
        // accepted.
        QTest::newRow("url-encoded form") << QByteArray("application/x-www-form-urlencoded")
                                          << QByteArray("email=demo%40korvane.io&email_password=korvane-demo");
    }

    void malformedMultipartBodyIsRefused()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        const Answer answer = Caller(m_standin.baseUrl()).postRaw(QStringLiteral("auth/login/email"), body, contentType);
        QCOMPARE(answer.status, 400);
        QVERIFY(answer.isRefusal());
    }

    void emptyFormIsOnlyTheClosingDelimiter()
    {
        // A form without fields is well formed; the missing fields are what gets refused.
        const Answer answer = Caller(m_standin.baseUrl()).post(QStringLiteral("auth/login/email"), {});
        // With no fields, the body is only the closing delimiter. It parses cleanly, and
        // validation then lists "email" among the missing fields with a 422.
        QCOMPARE(answer.status, 422);
        QVERIFY(answer.object().value(QStringLiteral("errors")).toObject().contains(QStringLiteral("email")));
    }

    // Checks that each region has exactly the expected keys and value types, with "distance"
    // optional. It also requires that ids are unique, that country codes use "UK" and never "GB",
    // that all three distance states occur, and that exactly one region is nearest.
    void regionListHasTheRecordShape()
    {
        Caller caller(m_standin.baseUrl());
        const Answer answer = caller.get(QStringLiteral("users/me/regions"), caller.logIn("demo@korvane.io"));
        QCOMPARE(answer.status, 200);
        QVERIFY(answer.json.isArray());
        const QJsonArray regions = answer.json.array();
        QVERIFY(regions.size() >= 45);

        const QStringList booleans = {"is_streaming", "is_free", "is_alive", "is_p2p", "is_nearest"};
        const QStringList texts = {"server_domain", "city", "country_code", "ip", "country_name", "short_name", "continent"};
        const QStringList integers = {"id", "load_percentage"};
        QSet<qint64> ids;
        QSet<QString> countryCodes;
        int withDistance = 0, nullDistance = 0, missingDistance = 0, nearest = 0;
        for (const QJsonValue &value : regions) {
            QVERIFY(value.isObject());
            const QJsonObject region = value.toObject();
            // The expected key set is rebuilt for every region, and "distance" is removed when
            // that region omits it. Any other extra or missing key fails the comparison.
            QStringList keys = booleans + texts + integers + QStringList{"location", "distance"};
            if (!region.contains(QStringLiteral("distance")))
                keys.removeOne(QStringLiteral("distance"));
            // Sorted because QJsonObject::keys returns its keys in sorted order.
            keys.sort();
            QCOMPARE(region.keys(), keys);
            for (const QString &key : booleans)
                QVERIFY2(region.value(key).isBool(), qPrintable(key));
            for (const QString &key : texts)
                QVERIFY2(region.value(key).isString() && !region.value(key).toString().isEmpty(), qPrintable(key));
            for (const QString &key : integers) {
                // The -1.5 default would fail the whole-number test for a non-number. For example,
                // 12.0 passes and 12.5 fails.
                const double number = region.value(key).toDouble(-1.5);
                QVERIFY2(region.value(key).isDouble() && number == std::floor(number), qPrintable(key));
            }
            // A distance can be absent, explicitly null, or a whole number. Each case is counted
            // so that all three can be required below.
            const QJsonValue distance = region.value(QStringLiteral("distance"));
            if (distance.isUndefined())
                ++missingDistance;
            else if (distance.isNull())
                ++nullDistance;
            else {
                QVERIFY(distance.isDouble() && distance.toDouble() == std::floor(distance.toDouble()));
                ++withDistance;
            }
            const QJsonObject location = region.value(QStringLiteral("location")).toObject();
            QCOMPARE(location.keys(), (QStringList{"latitude", "longitude"}));
            // The 999 default pushes a missing or non-numeric coordinate out of range, so it
            // fails.
            QVERIFY(std::abs(location.value(QStringLiteral("latitude")).toDouble(999)) <= 90);
            QVERIFY(std::abs(location.value(QStringLiteral("longitude")).toDouble(999)) <= 180);
            const QString code = region.value(QStringLiteral("country_code")).toString();
            QVERIFY2(code.contains(QRegularExpression(QStringLiteral("^[A-Z]{2}$"))), qPrintable(code));
            countryCodes.insert(code);
            ids.insert(region.value(QStringLiteral("id")).toInteger());
            nearest += region.value(QStringLiteral("is_nearest")).toBool() ? 1 : 0;
        }
        // The set drops repeated ids, so equal sizes mean no id occurs twice.
        QCOMPARE(ids.size(), regions.size());
        QVERIFY(countryCodes.contains(QStringLiteral("UK")));
        QVERIFY(!countryCodes.contains(QStringLiteral("GB")));
        QVERIFY(withDistance > 0 && nullDistance > 0 && missingDistance > 0);
        QCOMPARE(nearest, 1);
    }

    // Fetches IPsec credentials for every listed region and checks that they name that region's
    // server with non-empty login and password. Then it checks that unknown id 0 gives a 404
    // refusal and that an expired account gets a 403 refusal.
    void ipsecCredentialsNameTheRegionServer()
    {
        Caller caller(m_standin.baseUrl());
        const QByteArray token = caller.logIn("demo@korvane.io");
        const QJsonArray regions = caller.get(QStringLiteral("users/me/regions"), token).json.array();
        QVERIFY(!regions.isEmpty());
        for (const QJsonValue &value : regions) {
            const QJsonObject region = value.toObject();
            const Answer answer =
                caller.get(QStringLiteral("config/ipsec/%1").arg(region.value(QStringLiteral("id")).toInteger()), token);
            QCOMPARE(answer.status, 200);
            // Compares the raw JSON values, so type and content must both match the region list.
            QCOMPARE(answer.object().value(QStringLiteral("server_domain")), region.value(QStringLiteral("server_domain")));
            QVERIFY(!answer.object().value(QStringLiteral("radius_login")).toString().isEmpty());
            QVERIFY(!answer.object().value(QStringLiteral("radius_password")).toString().isEmpty());
        }

        const Answer unknown = caller.get(QStringLiteral("config/ipsec/0"), token);
        QCOMPARE(unknown.status, 404);
        QVERIFY(unknown.isRefusal());
        const Answer expired = caller.get(QStringLiteral("config/ipsec/103"), caller.logIn("expired@korvane.io"));
        QCOMPARE(expired.status, 403);
        QVERIFY(expired.isRefusal());
    }

    void testResponderRegionNamesTheResponder()
    {
        StandinProcess standin(StandinOptions{true, {}});
        QVERIFY2(standin.isRunning(), qPrintable(standin.errorString()));
        Caller caller(standin.baseUrl());
        const QByteArray token = caller.logIn("demo@korvane.io");
        const QJsonObject first = caller.get(QStringLiteral("users/me/regions"), token).json.array().first().toObject();
        QCOMPARE(first.value(QStringLiteral("id")).toInteger(), 9001);
        QCOMPARE(first.value(QStringLiteral("server_domain")).toString(), QStringLiteral("vpn.korvane.test"));
        QCOMPARE(first.value(QStringLiteral("ip")).toString(), QStringLiteral("198.18.0.10"));

        const QJsonObject credentials = caller.get(QStringLiteral("config/ipsec/9001"), token).object();
        QCOMPARE(credentials.value(QStringLiteral("server_domain")).toString(), QStringLiteral("vpn.korvane.test"));
        QCOMPARE(credentials.value(QStringLiteral("radius_login")).toString(), QStringLiteral("korvane-eap"));
        QCOMPARE(credentials.value(QStringLiteral("radius_password")).toString(), QStringLiteral("korvane-eap-secret"));
    }

    void redemptionOutcomes_data()
    {
        QTest::addColumn<QByteArray>("code");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("errorCode");

        QTest::newRow("unused code") << QByteArray("KRVN-MNTH-2026-0001") << 200 << QString();
        QTest::newRow("unknown code") << QByteArray("KRVN-NONE-0000-0000") << 422 << "E0141";
        QTest::newRow("used code") << QByteArray("KRVN-USED-2025-0004") << 422 << "E0142";
        QTest::newRow("expired code") << QByteArray("KRVN-EXPD-2024-0005") << 422 << "E0143";
        QTest::newRow("wrong format") << QByteArray("krvn-mnth-2026-0001") << 422 << "E0143";
    }

    // All rows use the expired account and send the code by e-mail, with no bearer token.
    void redemptionOutcomes()
    {
        QFETCH(QByteArray, code);
        QFETCH(int, status);
        QFETCH(QString, errorCode);
        const Answer answer = Caller(m_standin.baseUrl())
                                  .post(QStringLiteral("codes/applyByEmail"), {{"email", "expired@korvane.io"}, {"code", code}});
        QCOMPARE(answer.status, status);
        // An empty errorCode marks success, where the answer must carry no "code" key at all.
        // Every failure must carry the expected code and the refusal shape.
        if (errorCode.isEmpty()) {
            QVERIFY(!answer.object().contains(QStringLiteral("code")));
        } else {
            QCOMPARE(answer.object().value(QStringLiteral("code")), QJsonValue(errorCode));
            QVERIFY(answer.isRefusal());
        }
    }

    void redeemedCodeActivatesThePlanOnce()
    {
        Caller caller(m_standin.baseUrl());
        const QByteArray token = caller.logIn("expired@korvane.io");
        const Fields form = {{"email", "expired@korvane.io"}, {"code", "KRVN-LIFE-2026-0003"}};
        // No token is sent. The code is tied to the account only through the "email" field, yet it
        // changes that account's plan below.
        QCOMPARE(caller.post(QStringLiteral("codes/applyByEmail"), form).status, 200);
        const QJsonObject plan = caller.get(QStringLiteral("users/me/plan"), token).object();
        QCOMPARE(plan.value(QStringLiteral("status")).toString(), QStringLiteral("active"));
        QCOMPARE(plan.value(QStringLiteral("is_unlimited")).toBool(), true);

        // The same code a second time is reported as used (E0142), not as unknown.
        const Answer again = caller.post(QStringLiteral("codes/applyByEmail"), form);
        QCOMPARE(again.status, 422);
        QCOMPARE(again.object().value(QStringLiteral("code")).toString(), QStringLiteral("E0142"));

        // The seeded state comes back on reset: the code can be redeemed again.
        QVERIFY(m_standin.reset());
        QCOMPARE(caller.post(QStringLiteral("codes/applyByEmail"), form).status, 200);
    }

    void planAndTrialPerAccount_data()
    {
        QTest::addColumn<QByteArray>("email");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("unlimited");
        QTest::addColumn<bool>("trial");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("trialPossible");

        // Columns after the e-mail are plan status, unlimited flag, trial flag, plan name and
        // trial eligibility.
        QTest::newRow("demo") << QByteArray("demo@korvane.io") << "active" << false << false << "Premium Yearly" << true;
        QTest::newRow("trial") << QByteArray("trial@korvane.io") << "active" << false << true << "Premium Monthly" << false;
        QTest::newRow("lifetime") << QByteArray("lifetime@korvane.io") << "active" << true << false << "Premium Lifetime"
                                  << true;
        QTest::newRow("expired") << QByteArray("expired@korvane.io") << "expired" << false << false << "Premium Monthly"
                                 << false;
    }

    void planAndTrialPerAccount()
    {
        QFETCH(QByteArray, email);
        QFETCH(QString, status);
        QFETCH(bool, unlimited);
        QFETCH(bool, trial);
        QFETCH(QString, name);
        QFETCH(bool, trialPossible);
        Caller caller(m_standin.baseUrl());
        // Uses logIn's default password, so every seeded account here must accept it.
        const QByteArray token = caller.logIn(email);
        QVERIFY(!token.isEmpty());

        const Answer plan = caller.get(QStringLiteral("users/me/plan"), token);
        QCOMPARE(plan.status, 200);
        QCOMPARE(plan.object().value(QStringLiteral("status")).toString(), status);
        QCOMPARE(plan.object().value(QStringLiteral("is_unlimited")), QJsonValue(unlimited));
        QCOMPARE(plan.object().value(QStringLiteral("is_trial")), QJsonValue(trial));
        QCOMPARE(plan.object().value(QStringLiteral("name")).toString(), name);

        // The uid sent is the literal text "String". Eligibility must depend on the account behind
        // the token only.
        const Answer eligibility = caller.post(QStringLiteral("users/me/istrialpossible"), {{"uid", "String"}}, token);
        QCOMPARE(eligibility.status, 200);
        QCOMPARE(eligibility.object().value(QStringLiteral("isTrialPossible")), QJsonValue(trialPossible));
    }

    void signUpCreatesAnAccountThatCanLogIn()
    {
        Caller caller(m_standin.baseUrl());
        const Answer answer = caller.post(QStringLiteral("auth/email"), {{"email", "new.user@example.org"},
                                                                         {"email_password", "secret1"},
                                                                         {"uid", "BA7816BF-8F01-CFEA-4141-40DE5DAE2223"},
                                                                         {"platform", "macSA"}});
        // Either 200 or 201 is accepted for a new account.
        QVERIFY(answer.status == 200 || answer.status == 201);
        QVERIFY(!answer.object().value(QStringLiteral("access_token")).toString().isEmpty());
        const QByteArray token = caller.logIn("new.user@example.org", "secret1");
        QVERIFY(!token.isEmpty());
        // A freshly signed-up account starts with an expired plan.
        QCOMPARE(caller.get(QStringLiteral("users/me/plan"), token).object().value(QStringLiteral("status")).toString(),
                 QStringLiteral("expired"));
    }

    // After revoke, the old token, an empty token and a made-up token must all fail the same way.
    // A GET gets exactly the E0112 object, and a POST gets the refusal shape with
    // "Unauthenticated.".
    void revokedOrUnknownTokenEndsTheSession()
    {
        Caller caller(m_standin.baseUrl());
        const QByteArray token = caller.logIn("demo@korvane.io");
        QCOMPARE(caller.get(QStringLiteral("users/me/plan"), token).status, 200);
        QVERIFY(m_standin.revoke(QStringLiteral("demo@korvane.io")));

        const QJsonObject sessionInvalid{{"code", "E0112"}, {"message", "Session is no longer valid"}};
        // QByteArray("") is empty but not null, so makeRequest still sends a bare "Bearer "
        // header.
        for (const QByteArray &sent : {token, QByteArray(""), QByteArray("not-a-token")}) {
            const Answer get = caller.get(QStringLiteral("users/me/plan"), sent);
            QCOMPARE(get.status, 401);
            QCOMPARE(get.object(), sessionInvalid);
            const Answer post = caller.post(QStringLiteral("users/me/istrialpossible"), {{"uid", "String"}}, sent);
            QCOMPARE(post.status, 401);
            QVERIFY(post.isRefusal());
            QCOMPARE(post.object().value(QStringLiteral("message")).toString(), QStringLiteral("Unauthenticated."));
        }
        // Here no token is passed at all, so no Authorization header is sent, and the answer is
        // still the same session error.
        QCOMPARE(caller.get(QStringLiteral("users/me/plan")).object(), sessionInvalid);
        // The best-regions list needs no token.
        QCOMPARE(caller.get(QStringLiteral("users/me/regions/best")).status, 200);
    }

    // The log holds exactly two entries because init reset it. Each entry records method, full
    // path with the "/api/" prefix, the decoded form, the headers under the client's names, the
    // raw body as Latin-1 text and the status.
    void requestLogShowsWhatTheClientSent()
    {
        Caller caller(m_standin.baseUrl());
        const QByteArray token = caller.logIn("demo@korvane.io");
        caller.get(QStringLiteral("config/ipsec/106"), token);

        const QJsonArray log = m_standin.requests();
        QCOMPARE(log.size(), 2);
        const QJsonObject login = log.at(0).toObject();
        QCOMPARE(login.value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
        QCOMPARE(login.value(QStringLiteral("path")).toString(), QStringLiteral("/api/auth/login/email"));
        QCOMPARE(login.value(QStringLiteral("form")).toObject(),
                 (QJsonObject{{"email", "demo@korvane.io"}, {"email_password", "korvane-demo"}}));
        const QJsonObject headers = login.value(QStringLiteral("headers")).toObject();
        QCOMPARE(headers.value(QStringLiteral("Content-type")).toString(), QString::fromLatin1(clientContentType));
        QCOMPARE(headers.value(QStringLiteral("Cache-control")).toString(), QStringLiteral("no-cache"));
        QCOMPARE(login.value(QStringLiteral("body")).toString().toLatin1(),
                 clientBody({{"email", "demo@korvane.io"}, {"email_password", "korvane-demo"}}));
        QCOMPARE(login.value(QStringLiteral("status")).toInt(), 200);

        const QJsonObject ipsec = log.at(1).toObject();
        QCOMPARE(ipsec.value(QStringLiteral("path")).toString(), QStringLiteral("/api/config/ipsec/106"));
        // A GET has no body to decode, so its form is JSON null rather than an empty object.
        QCOMPARE(ipsec.value(QStringLiteral("form")), QJsonValue(QJsonValue::Null));
        QCOMPARE(ipsec.value(QStringLiteral("headers")).toObject().value(QStringLiteral("Authorization")).toString(),
                 QString::fromLatin1("Bearer " + token));
    }

    void sigtermEndsItWithExitZero()
    {
        StandinProcess standin;
        QVERIFY2(standin.isRunning(), qPrintable(standin.errorString()));
        QCOMPARE(Caller(standin.baseUrl()).get(QStringLiteral("users/me/regions/best")).status, 200);
        QCOMPARE(standin.stop(), 0);
        QVERIFY(!standin.isRunning());
    }

private:
    // Shared by every test function in this object and reset by init before each one.
    StandinProcess m_standin;
};

QTEST_GUILESS_MAIN(TestStandin)
#include "tst_standin.moc"
