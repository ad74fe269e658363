#include "ControlRoutes.h"

#include "Reply.h"
#include "RequestLog.h"
#include "ServiceState.h"

#include <string>

namespace {

using nlohmann::json;

void send(httplib::Response &response, const Reply &reply)
{
    response.status = reply.status;
    response.set_content(reply.body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

// The "email" field of a url-encoded form, a multipart form or a JSON object.
std::string emailOf(const httplib::Request &request)
{
    if (request.has_param("email"))
        return request.get_param_value("email");
    if (request.has_file("email"))
        return request.get_file_value("email").content;
    const json body = json::parse(request.body, nullptr, false);
    if (body.is_object() && body.contains("email") && body["email"].is_string())
        return body["email"].get<std::string>();
    return {};
}

} // namespace

ControlRoutes::ControlRoutes(ServiceState &state, RequestLog &log)
    : m_state(state)
    , m_log(log)
{
}

void ControlRoutes::install(httplib::Server &server)
{
    const std::string base(basePath);
    server.Post(base + "revoke", [this](const httplib::Request &request, httplib::Response &response) {
        const std::string email = emailOf(request);
        if (email.empty())
            return send(response, Reply::refusal(422, "email", "The email field is required."));
        if (!m_state.revokeTokens(email))
            return send(response, Reply::refusal(404, "email", "There is no account with that email address."));
        send(response, Reply::ok({{"revoked", email}}));
    });
    server.Get(base + "requests", [this](const httplib::Request &, httplib::Response &response) {
        send(response, Reply::ok(m_log.entries()));
    });
    server.Post(base + "reset", [this](const httplib::Request &, httplib::Response &response) {
        m_state.reset();
        for (const auto &action : m_resetActions)
            action();
        m_log.clear();
        send(response, Reply::ok({{"reset", true}}));
    });
}
