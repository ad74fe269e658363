#pragma once

#include "core/json/JSON.h"
#include "platform/Error.h"

#include <QByteArray>
#include <QStringList>

#include <optional>

// Turns what the network delivered for one request into the arguments of its
// completion. Pure: no network, no printing, no stored state; the client prints
// the lines and performs the session reset the outcome asks for.
namespace ReplyInterpreter {

// The four transports; each has its own completion shape and reply rules.
enum class Transport {
    JSONGet,            // get: (error, json); the only one with the session reset
    DataGet,            // getWithData: (error, json, body)
    Post,               // post and postData: (error, json)
    PostWithResultCode, // postWithResultCode: (error, json, status)
};

// What arrived for a request.
struct Reply {
    // Set when the exchange failed below HTTP (refused, timed out, TLS, broken reply).
    std::optional<Error> transportError;
    // The HTTP status code; no value when the response was not an HTTP response.
    std::optional<qint64> httpStatus;
    // The reply body; empty when there was none.
    QByteArray body;
};

struct Outcome {
    // The reply said the session is no longer valid: erase the stored account,
    // stop the tunnel and do not call the completion.
    bool sessionReset = false;
    std::optional<Error> error;
    std::optional<JSON> json;
    std::optional<QByteArray> data;     // DataGet only
    std::optional<qint64> status;       // PostWithResultCode only
    QStringList printedLines;           // to print, in order, before completing
};

// The error for a reply without a usable body: domain "Unknown error", code 0.
Error unknownReplyError();

Outcome interpret(Transport transport, const Reply &reply);

} // namespace ReplyInterpreter
