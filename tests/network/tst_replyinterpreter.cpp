/*
 * Tests ReplyInterpreter::interpret directly on a raw reply (transport error, HTTP status, body),
 * so no network is involved. The data function crosses a list of bodies with all four transports.
 * For each pair it expects a result, the unknown-reply error, or a session reset, and it
 * downgrades a reset to a result for every transport except JSON GET. The test function then
 * checks the outcome's printed lines, status, error, JSON and data for that expectation. Two more
 * tests pin the unknown-reply error's domain, code and text, and show that a transport error is
 * passed on without looking at status or body.
 */
#include "core/network/ReplyInterpreter.h"

#include <QtTest>

using ReplyInterpreter::Transport;

// QTest columns and QFETCH need these types registered as metatypes.
Q_DECLARE_METATYPE(ReplyInterpreter::Transport)
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

// The three ways a reply can end; each comment shows what the completion receives.
enum class Expect {
    Result,    // (none, json[, body | status])
    Unknown,   // (unknown-reply error, none[, none | status])
    Reset,     // no completion; the session is reset
};

// Names used in row tags; the "?" fallback is reached only for a value outside the four
// enumerators.
const char *transportName(Transport transport)
{
    switch (transport) {
    case Transport::JSONGet: return "get";
    case Transport::DataGet: return "getWithData";
    case Transport::Post: return "post";
    case Transport::PostWithResultCode: return "postWithResultCode";
    }
    return "?";
}

// Every body row is crossed with each of these four transports.
const Transport allTransports[] = {Transport::JSONGet, Transport::DataGet, Transport::Post, Transport::PostWithResultCode};

QByteArray nested(int depth)
{
    // Balanced brackets, e.g. nested(2) is "[[]]"; at depth 100000 it is checked against the
    // unclosed row above it.
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

} // namespace

Q_DECLARE_METATYPE(Expect)

class TestReplyInterpreter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void replyFollowsTheTable_data()
    {
        QTest::addColumn<Transport>("transport");
        QTest::addColumn<std::optional<qint64>>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<Expect>("expect");

        const QByteArray html = "<!DOCTYPE html><html><body><h1>502 Bad Gateway</h1></body></html>";
        struct Body {
            const char *name;
            qint64 status;
            QByteArray bytes;
            Expect expect;
        };
        // Each entry gives the status fed in and the outcome expected for the JSON GET transport.
        const QList<Body> bodies = {
            {"empty", 200, QByteArray(), Expect::Unknown},
            {"html error page", 502, html, Expect::Unknown},
            {"truncated object", 200, "{\"access_token\":\"abc", Expect::Unknown},
            {"truncated array", 200, "[{\"id\":1},{\"id\"", Expect::Unknown},
            {"json then garbage", 200, R"({"code":"E0141"} trailing)", Expect::Unknown},
            {"invalid utf-8 in string", 200, "{\"message\":\"\xff\xfe\"}", Expect::Unknown},
            {"nul bytes", 200, QByteArray("\0\0\0", 3), Expect::Unknown},
            {"unclosed deep nesting", 200, QByteArray(100000, '['), Expect::Unknown},
            {"deep nesting", 200, nested(100000), Expect::Result},
            {"huge integer", 200, R"({"id":123456789012345678901234567890})", Expect::Result},
            {"number beyond double range", 200, R"({"id":1e400})", Expect::Unknown},
            {"large exponent", 200, R"({"id":1e300,"distance":-1e30})", Expect::Result},
            {"wrong type: array", 200, R"([1,2,3])", Expect::Result},
            {"bare string", 200, R"("E0112")", Expect::Unknown},
            {"bare null", 200, "null", Expect::Unknown},
            {"bare boolean", 200, "true", Expect::Unknown},
            {"bare number", 200, "5", Expect::Unknown},
            {"code as number", 200, R"({"code":112})", Expect::Result},
            {"code in lower case", 200, R"({"code":"e0112"})", Expect::Result},
            {"error object with status 500", 500, R"({"errors":null,"message":"boom"})", Expect::Result},
            {"session invalid", 401, R"({"code":"E0112","message":"Session expired"})", Expect::Reset},
        };
        for (const Body &body : bodies) {
            for (const Transport transport : allTransports) {
                // Only the JSON GET resets; the others deliver that reply as a result.
                const Expect expect = body.expect == Expect::Reset && transport != Transport::JSONGet ? Expect::Result
                                                                                                       : body.expect;
                // Tags read like "post: empty", so a failing row names both the transport and the
                // body.
                QTest::addRow("%s: %s", transportName(transport), body.name)
                    << transport << std::optional<qint64>(body.status) << body.bytes << expect;
            }
        }
        // A response that is not an HTTP response: only postWithResultCode looks at that.
        for (const Transport transport : allTransports) {
            // With no status, the other transports still parse {"ok":true} as a result.
            QTest::addRow("%s: not an HTTP response", transportName(transport))
                << transport << std::optional<qint64>() << QByteArray(R"({"ok":true})")
                << (transport == Transport::PostWithResultCode ? Expect::Unknown : Expect::Result);
        }
    }

    void replyFollowsTheTable()
    {
        QFETCH(Transport, transport);
        QFETCH(std::optional<qint64>, status);
        QFETCH(QByteArray, body);
        QFETCH(Expect, expect);

        // No transport error is given, so only the status and body decide the outcome.
        const auto outcome = ReplyInterpreter::interpret(transport, {std::nullopt, status, body});
        // Only postWithResultCode reports a status, and only when one exists; e.g. status 401
        // gives printedLines {"401"} and status 401, while every other case prints nothing.
        const bool withStatus = transport == Transport::PostWithResultCode && status.has_value();

        QCOMPARE(outcome.printedLines, withStatus ? QStringList{QString::number(*status)} : QStringList());
        QCOMPARE(outcome.status, withStatus ? status : std::nullopt);
        switch (expect) {
        case Expect::Reset:
            QVERIFY(outcome.sessionReset);
            QVERIFY(!outcome.error);
            QVERIFY(!outcome.json);
            break;
        case Expect::Unknown:
            QVERIFY(!outcome.sessionReset);
            QCOMPARE(outcome.error, ReplyInterpreter::unknownReplyError());
            QVERIFY(!outcome.json);
            QCOMPARE(outcome.data, std::nullopt);
            break;
        case Expect::Result:
            QVERIFY(!outcome.sessionReset);
            QCOMPARE(outcome.error, std::nullopt);
            QVERIFY(outcome.json);
            // Only DataGet also hands the raw body on, unchanged.
            QCOMPARE(outcome.data, transport == Transport::DataGet ? std::optional<QByteArray>(body) : std::nullopt);
            break;
        }
    }

    void unknownReplyErrorHasItsDomainAndCode()
    {
        const Error error = ReplyInterpreter::unknownReplyError();
        QCOMPARE(error.domain, QStringLiteral("Unknown error"));
        QCOMPARE(error.code, 0);
        QCOMPARE(error.localizedDescription(), QStringLiteral("The operation couldn\u2019t be completed. (Unknown error error 0.)"));
    }

    void transportErrorIsPrintedAndHandedOnAlone_data()
    {
        QTest::addColumn<Transport>("transport");
        for (const Transport transport : allTransports)
            QTest::newRow(transportName(transport)) << transport;
    }

    void transportErrorIsPrintedAndHandedOnAlone()
    {
        QFETCH(Transport, transport);
        // A transport failure is given together with a 200 status and a session-invalid body, to
        // show that neither one is consulted.
        const Error refused{QStringLiteral("QNetworkReply"), 1, QStringLiteral("Connection refused")};
        // Even with a status and a body beside it, nothing else is looked at.
        const auto outcome = ReplyInterpreter::interpret(transport, {refused, 200, R"({"code":"E0112"})"});
        // The error's description is the only printed line, and the status is not reported even
        // for postWithResultCode.
        QCOMPARE(outcome.printedLines, QStringList{QStringLiteral("Connection refused")});
        QCOMPARE(outcome.error, refused);
        QVERIFY(!outcome.sessionReset);
        QVERIFY(!outcome.json);
        QCOMPARE(outcome.data, std::nullopt);
        QCOMPARE(outcome.status, std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestReplyInterpreter)
#include "tst_replyinterpreter.moc"
