/*
 * Maps one reply to its completion arguments, in this order: the transport error, then the status
 * (PostWithResultCode only), then the JSON body, then the "E0112" check (JSONGet only). Last come
 * the JSON itself and, for DataGet, the raw body.
 */
#include "core/network/ReplyInterpreter.h"

namespace ReplyInterpreter {

Error unknownReplyError()
{
    return Error{QStringLiteral("Unknown error"), 0, QString()};
}

Outcome interpret(Transport transport, const Reply &reply)
{
    Outcome outcome;
    // A transport error wins over any status or body that arrived, and its description is the only
    // printed line.
    if (reply.transportError) {
        outcome.printedLines.append(reply.transportError->localizedDescription());
        outcome.error = reply.transportError;
        return outcome;
    }

    if (transport == Transport::PostWithResultCode) {
        if (!reply.httpStatus) {
            outcome.error = unknownReplyError();
            return outcome;
        }
        outcome.printedLines.append(QString::number(*reply.httpStatus));
        // Without a usable body the caller still learns the status, beside the unknown-reply error.
        outcome.status = reply.httpStatus;
    }

    std::optional<JSON> json;
    // An empty body is never parsed and fails like an unparseable one. A PostWithResultCode reply
    // of 204 with no body completes with status 204, the printed line "204" and the unknown-reply
    // error.
    if (!reply.body.isEmpty())
        json = JSON::parse(reply.body);
    if (!json) {
        outcome.error = unknownReplyError();
        return outcome;
    }

    if (transport == Transport::JSONGet && (*json)[QStringLiteral("code")].stringValue() == QLatin1String("E0112")) {
        // A reset outcome carries no JSON, data or error.
        outcome.sessionReset = true;
        return outcome;
    }

    outcome.json = std::move(json);
    if (transport == Transport::DataGet)
        outcome.data = reply.body;
    return outcome;
}

} // namespace ReplyInterpreter
