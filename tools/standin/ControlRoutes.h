#pragma once

#include <httplib.h>

#include <string_view>

class RequestLog;
class ServiceState;

// The test controls under "/_control/", outside the service API:
//   POST revoke   (form or JSON field "email") ends every session of that account;
//   GET  requests the log of the API requests received, oldest first;
//   POST reset    restores the seeded state and empties the log.
class ControlRoutes
{
public:
    static constexpr std::string_view basePath = "/_control/";

    ControlRoutes(ServiceState &state, RequestLog &log);
    // Registers the routes on `server`; this object must outlive it.
    void install(httplib::Server &server);

private:
    ServiceState &m_state;
    RequestLog &m_log;
};
