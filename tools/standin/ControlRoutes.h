#pragma once

#include <httplib.h>

#include <functional>
#include <string_view>
#include <utility>
#include <vector>

class RequestLog;
class ServiceState;

// The test controls under "/_control/", outside the service API:
//   POST revoke   (form or JSON field "email") ends every session of that account;
//   GET  requests the log of the API requests received, oldest first;
//   POST reset    restores the seeded state, runs the added reset actions and empties the log.
class ControlRoutes
{
public:
    static constexpr std::string_view basePath = "/_control/";

    ControlRoutes(ServiceState &state, RequestLog &log);
    // Registers the routes on `server`; this object must outlive it.
    void install(httplib::Server &server);
    // Something else the reset control restores (e.g. the update feed).
    void addResetAction(std::function<void()> action) { m_resetActions.push_back(std::move(action)); }

private:
    ServiceState &m_state;
    RequestLog &m_log;
    std::vector<std::function<void()>> m_resetActions;
};
