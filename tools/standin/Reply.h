#pragma once

#include <nlohmann/json.hpp>

#include <string>

// One answer of the stand-in service: an HTTP status and a JSON body.
struct Reply {
    int status = 200;
    nlohmann::json body;

    static Reply ok(nlohmann::json body, int status = 200) { return {status, std::move(body)}; }

    // A refusal names the offending field and says why, as the service does:
    // {"errors": {field: [text]}, "message": text}.
    static Reply refusal(int status, const std::string &field, const std::string &text)
    {
        return {status, {{"errors", {{field, {text}}}}, {"message", text}}};
    }

    // The answer to an authenticated GET whose token is unknown or revoked.
    static Reply sessionInvalid()
    {
        return {401, {{"code", "E0112"}, {"message", "Session is no longer valid"}}};
    }

    // The answer to an authenticated POST whose token is missing, unknown or revoked.
    static Reply unauthenticated()
    {
        return {401, {{"errors", {{"token", {"The bearer token is missing or no longer valid."}}}},
                      {"message", "Unauthenticated."}}};
    }
};
