/*
 * Checks that every Client endpoint method sends exactly one request with the expected HTTP
 * method, path under /api/, Authorization header and multipart form fields. A static table pairs
 * each endpoint with a lambda that calls it and with the request it should produce. The data
 * function turns each table row into a test row by index. The test function runs that row's lambda
 * against Client::shared(), waits for the completion, and inspects what the LoopbackServer
 * recorded, rebuilding POST fields with parseForm so they compare as a hash. initTestCase must run
 * first, because it sets up the server as the service and stores the token the rows expect.
 */
#include "support/LoopbackServer.h"

#include "core/network/BundleSettings.h"
#include "core/network/Client.h"
#include "core/store/Preferences.h"
#include "support/FakeKeychainBackend.h"
#include "support/StdoutCapture.h"

#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {

using Form = QHash<QString, QString>;

// Starts one endpoint operation; `done` is called from its completion.
using Call = std::function<void(Client &, std::function<void()> done)>;

// One table row: name tags the test row, call starts the request, method and path (relative to
// /api/) are what the server must see, token says whether a Bearer header must be present or must
// be absent, and fields is the exact form a POST must carry.
struct Endpoint {
    const char *name;
    Call call;
    const char *method;
    const char *path;
    bool token;
    Form fields;
};

// Drops every argument of the completion and only calls done; the test judges the request the
// server saw, not the reply.
Client::JSONCompletion json(std::function<void()> done)
{
    return [done](std::optional<Error>, std::optional<JSON>) { done(); };
}
// Same as json() for completions that also receive the raw body.
Client::JSONDataCompletion jsonData(std::function<void()> done)
{
    return [done](std::optional<Error>, std::optional<JSON>, std::optional<QByteArray>) { done(); };
}
// Same as json() for completions that also receive a status, used by the redeemCodeByEmail row.
Client::JSONStatusCompletion jsonStatus(std::function<void()> done)
{
    return [done](std::optional<Error>, std::optional<JSON>, std::optional<qint64>) { done(); };
}

QString s(const char *text) { return QString::fromUtf8(text); }

// Carries bytes outside printable ASCII, so the validateReceipt row checks base64 encoding of raw
// data; its expected field is computed with toBase64 rather than written out.
const QByteArray receiptBytes("\x01\x02receipt\xff", 10);

const QList<Endpoint> &endpoints()
{
    // A function-local static is built once on first use, so the data and test functions index the
    // same rows in the same order.
    static const QList<Endpoint> table = {
        {"signup", [](Client &c, auto d) { c.signup(s("uid-1"), s("pw"), json(d)); },
         "POST", "auth/signup", false, {{s("uid"), s("uid-1")}, {s("uid_password"), s("pw")}}},
        {"associateUser", [](Client &c, auto d) { c.associateUser(s("a@b.c"), s("pw"), s("uid-1"), json(d)); },
         "POST", "auth/email", false,
         {{s("email"), s("a@b.c")}, {s("email_password"), s("pw")}, {s("uid"), s("uid-1")}, {s("platform"), s("macSA")}}},
        {"loginWithUid", [](Client &c, auto d) { c.loginWithUid(s("uid-1"), s("pw"), json(d)); },
         "POST", "auth/login/uid", false, {{s("uid"), s("uid-1")}, {s("uid_password"), s("pw")}}},
        {"loginWithEmail", [](Client &c, auto d) { c.loginWithEmail(s("a@b.c"), s("pw"), json(d)); },
         "POST", "auth/login/email", false, {{s("email"), s("a@b.c")}, {s("email_password"), s("pw")}}},
        {"userInformation", [](Client &c, auto d) { c.userInformation(jsonData(d)); }, "GET", "users/me", true, {}},
        {"userIp", [](Client &c, auto d) { c.userIp(jsonData(d)); }, "GET", "users/me/ip", true, {}},
        {"userPlans", [](Client &c, auto d) { c.userPlans(json(d)); }, "GET", "vpn/plans", true, {}},
        {"userCurrentPlan", [](Client &c, auto d) { c.userCurrentPlan(json(d)); }, "GET", "users/me/plan", true, {}},
        {"userDelete", [](Client &c, auto d) { c.userDelete(json(d)); }, "GET", "users/me/delete", true, {}},
        {"userRegions", [](Client &c, auto d) { c.userRegions(json(d)); }, "GET", "users/me/regions", true, {}},
        {"userRegionsWithData", [](Client &c, auto d) { c.userRegionsWithData(jsonData(d)); },
         "GET", "users/me/regions", true, {}},
        {"userBestRegions", [](Client &c, auto d) { c.userBestRegions(json(d)); }, "GET", "users/me/regions/best", false, {}},
        {"IPSecConfiguration", [](Client &c, auto d) { c.IPSecConfiguration(s("7"), json(d)); },
         "GET", "config/ipsec/7", true, {}},
        {"openVPNConfiguration", [](Client &c, auto d) { c.openVPNConfiguration(s("12"), json(d)); },
         "GET", "config/openvpn/12", true, {}},
        {"codesApply", [](Client &c, auto d) { c.codesApply(s("CODE-1"), s("3"), json(d)); },
         "POST", "codes/apply", false, {{s("code"), s("CODE-1")}, {s("plan_id"), s("3")}}},
        {"receiptValidate subscription", [](Client &c, auto d) { c.receiptValidate(s("r3c"), true, json(d)); },
         "POST", "receipt-validator/itunes", false, {{s("receipt"), s("r3c")}, {s("is_subscription"), s("1")}}},
        {"receiptValidate one-off", [](Client &c, auto d) { c.receiptValidate(s("r3c"), false, json(d)); },
         "POST", "receipt-validator/itunes", false, {{s("receipt"), s("r3c")}, {s("is_subscription"), s("0")}}},
        {"resetPassword", [](Client &c, auto d) { c.resetPassword(s("a@b.c"), json(d)); },
         "POST", "auth/reset-password", false, {{s("email"), s("a@b.c")}}},
        {"resetPasswordWithCode", [](Client &c, auto d) { c.resetPasswordWithCode(s("a@b.c"), s("123456"), json(d)); },
         "POST", "auth/verify-code", false, {{s("email"), s("a@b.c")}, {s("code"), s("123456")}}},
        {"resetPasswordWithNewPassword",
         [](Client &c, auto d) { c.resetPasswordWithNewPassword(s("a@b.c"), s("n3w"), json(d)); },
         "POST", "auth/update-password", true, {{s("password"), s("n3w")}, {s("password_confirmation"), s("n3w")}}},
        {"validateReceipt", [](Client &c, auto d) { c.validateReceipt(receiptBytes, json(d)); },
         "POST", "receipt-validator/itunes", true, {{s("receipt"), QString::fromLatin1(receiptBytes.toBase64())}}},
        {"redeemCodeByEmail", [](Client &c, auto d) { c.redeemCodeByEmail(s("a@b.c"), s("CODE-2"), jsonStatus(d)); },
         "POST", "codes/applyByEmail", false, {{s("email"), s("a@b.c")}, {s("code"), s("CODE-2")}}},
        {"isTrialPossible", [](Client &c, auto d) { c.isTrialPossible(s("uid-1"), json(d)); },
         "POST", "users/me/istrialpossible", true, {{s("uid"), s("uid-1")}}},
    };
    return table;
}

// Splits a multipart body into its fields, checking the layout of every part on the way.
std::optional<Form> parseForm(const QByteArray &body)
{
    // The expected body is a delimiter before each part and a closing delimiter at the end; e.g.
    // with boundary B and uid=x: "\r\n--B\r\nContent-Disposition: form-data;
    // name=\"uid\"\r\n\r\nx\r\n--B--\r\n".
    const QByteArray delimiter = "\r\n--" + Client::boundary().toUtf8();
    const QByteArray closing = delimiter + "--\r\n";
    if (!body.endsWith(closing))
        return std::nullopt;
    // Stripping the closing delimiter from that example leaves "\r\n--B\r\n…\r\n\r\nx", which the
    // loop walks one part at a time.
    const QByteArray parts = body.left(body.size() - closing.size());
    Form form;
    // A body that is only the closing delimiter parses as an empty form instead of failing.
    if (parts.isEmpty())
        return form;
    if (!parts.startsWith(delimiter))
        return std::nullopt;
    const QByteArray head = "\r\nContent-Disposition: form-data; name=\"";
    qsizetype at = delimiter.size();
    while (at < parts.size()) {
        // A part runs up to the next delimiter, or to the end for the last part.
        qsizetype next = parts.indexOf(delimiter, at);
        if (next < 0)
            next = parts.size();
        const QByteArray part = parts.mid(at, next - at);
        // Requires exactly this header right after the delimiter; any other or extra header line
        // makes the whole parse fail.
        if (!part.startsWith(head))
            return std::nullopt;
        // The name must be followed directly by a blank line, so each part has exactly one header
        // line.
        const qsizetype nameEnd = part.indexOf("\"\r\n\r\n", head.size());
        if (nameEnd < 0)
            return std::nullopt;
        const QString key = QString::fromUtf8(part.mid(head.size(), nameEnd - head.size()));
        // A field sent twice fails the parse instead of overwriting the first value.
        if (form.contains(key))
            return std::nullopt;
        // The 5 skips the closing quote plus CR LF CR LF; the value runs to the end of the part.
        form.insert(key, QString::fromUtf8(part.mid(nameEnd + 5)));
        // Skips past the delimiter so that at points at the next part's header line.
        at = next + delimiter.size();
    }
    return form;
}

} // namespace

class TestEndpoints : public QObject
{
    Q_OBJECT

    LoopbackServer m_server;
    // Holds the bundle file that the server set-up writes; it is removed when the test object is
    // destroyed.
    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        KeychainBackend::install(std::make_unique<FakeKeychainBackend>());
        // If the server cannot be set up as the service from a bundle at this path, every endpoint
        // row would be meaningless, so the case stops here.
        QVERIFY(m_server.serveAsService(m_dir.filePath(QStringLiteral("korvane-bundle.ini"))));
        // Rows with token set expect exactly "Bearer t0k" from this value.
        Preferences::setToken(QStringLiteral("t0k"));
    }

    void endpointSendsItsPathMethodTokenAndFields_data()
    {
        QTest::addColumn<int>("row");
        // Each row carries only its index; the test looks the Endpoint up again from the same
        // static table.
        for (int i = 0; i < endpoints().size(); ++i)
            QTest::newRow(endpoints()[i].name) << i;
    }

    void endpointSendsItsPathMethodTokenAndFields()
    {
        QFETCH(int, row);
        const Endpoint &endpoint = endpoints()[row];
        // Clears requests from earlier rows, so the count checked below belongs to this call
        // alone.
        m_server.clearRequests();

        StdoutCapture capture;
        int completions = 0;
        endpoint.call(Client::shared(), [&] { ++completions; });
        // Waits up to 15 seconds while running the event loop; the client completes
        // asynchronously.
        QTRY_COMPARE_WITH_TIMEOUT(completions, 1, 15000);

        const auto requests = m_server.requests();
        // Exactly one request, so an endpoint that sends extra requests or retries fails here.
        QCOMPARE(requests.size(), 1);
        const auto &request = requests.first();
        QCOMPARE(request.method, QString::fromLatin1(endpoint.method));
        QCOMPARE(request.path, QStringLiteral("/api/") + QString::fromLatin1(endpoint.path));
        if (endpoint.token)
            QCOMPARE(request.header(QStringLiteral("Authorization")), QStringLiteral("Bearer t0k"));
        else
            QVERIFY(request.namesOf(QStringLiteral("authorization")).isEmpty());

        if (request.method == QLatin1String("GET")) {
            QVERIFY(request.body.isEmpty());
        } else {
            const auto form = parseForm(request.body);
            // On a parse failure, the raw body is printed to show which layout rule broke.
            QVERIFY2(form, request.body.constData());
            // Compares the whole hash, so both a missing field and an extra field fail.
            QCOMPARE(*form, endpoint.fields);
        }
    }

    void keysNameTheServiceVocabulary()
    {
        // Pins each Client::Keys constant to the literal text the service uses.
        const QList<std::pair<QString, const char *>> keys = {
            {Client::Keys::id, "id"},
            {Client::Keys::uid, "uid"},
            {Client::Keys::uidPassword, "uid_password"},
            {Client::Keys::name, "name"},
            {Client::Keys::email, "email"},
            {Client::Keys::emailPassword, "email_password"},
            {Client::Keys::code, "code"},
            {Client::Keys::errors, "errors"},
            {Client::Keys::message, "message"},
            {Client::Keys::regionName, "region_name"},
            {Client::Keys::countryName, "country_name"},
            {Client::Keys::isAlive, "is_alive"},
            {Client::Keys::countryCode, "country_code"},
            {Client::Keys::serverDomain, "server_domain"},
            {Client::Keys::accesToken, "access_token"},
            {Client::Keys::planId, "plan_id"},
            {Client::Keys::isSubscription, "is_subscription"},
            {Client::Keys::receipt, "receipt"},
            {Client::Keys::passwordConfirmation, "password_confirmation"},
            {Client::Keys::password, "password"},
            {Client::Keys::radiusLogin, "radius_login"},
            {Client::Keys::radiusPassword, "radius_password"},
            {Client::Keys::ca, "ca"},
            {Client::Keys::cert, "cert"},
            {Client::Keys::key, "key"},
        };
        for (const auto &[value, text] : keys)
            QCOMPARE(value, QString::fromLatin1(text));
    }
};

// Runs the test class without a GUI application object.
QTEST_GUILESS_MAIN(TestEndpoints)
#include "tst_endpoints.moc"
