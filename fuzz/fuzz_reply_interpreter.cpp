// Feeds arbitrary replies through the client's reply handling. The first three bytes
// pick the transport, the HTTP status (or none) and whether a transport error came
// with it; the rest is the body. Whatever the bytes, the outcome must follow the
// reply table: exactly one of error, result or session reset.
#include "core/models/VPNRegion.h"
#include "core/network/ReplyInterpreter.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr qint64 statuses[] = {200, 201, 204, 301, 400, 401, 403, 404, 422, 429, 500, 502, 503, 0, 999};

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// Reads a document the way callers do, with every fall-back accessor.
void readLikeTheCallers(const JSON &json)
{
    (void)json[QStringLiteral("errors")].exists();
    (void)json[QStringLiteral("message")].string();
    (void)json[QStringLiteral("access_token")].stringValue();
    (void)json[QStringLiteral("is_unlimited")].boolValue();
    (void)json[QStringLiteral("isTrialPossible")].stringValue();
    (void)(json[QStringLiteral("code")] == JSON::fromString(QStringLiteral("E0141")));
    for (const JSON &element : json.arrayValue()) {
        (void)element[QStringLiteral("server_domain")].stringValue();
        (void)element[QStringLiteral("id")].intValue();
    }
    (void)VPNRegion::decodeList(json);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    using ReplyInterpreter::Transport;
    const auto transport = static_cast<Transport>(data[0] % 4);
    ReplyInterpreter::Reply reply;
    const uint8_t statusPick = data[1] % (std::size(statuses) + 1);
    if (statusPick < std::size(statuses))
        reply.httpStatus = statuses[statusPick];
    if (data[2] % 8 == 0)
        reply.transportError = Error{QStringLiteral("QNetworkReply"), 1, QStringLiteral("Connection refused")};
    reply.body = QByteArray(reinterpret_cast<const char *>(data + 3), qsizetype(size - 3));

    const auto outcome = ReplyInterpreter::interpret(transport, reply);

    if (outcome.sessionReset) {
        check(transport == Transport::JSONGet && !outcome.error && !outcome.json);
        return 0;
    }
    check(outcome.error.has_value() != outcome.json.has_value());
    check(!outcome.data || (transport == Transport::DataGet && *outcome.data == reply.body));
    check(!outcome.status || transport == Transport::PostWithResultCode);
    if (reply.transportError)
        check(outcome.error == reply.transportError && outcome.printedLines.size() == 1);
    if (outcome.json)
        readLikeTheCallers(*outcome.json);
    return 0;
}
