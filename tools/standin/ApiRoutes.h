#pragma once

#include "MultipartParser.h"
#include "Reply.h"
#include "ServiceState.h"

#include <httplib.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class RequestLog;

// The service API under "/api/": every endpoint the client calls. Each request is checked
// the way the service checks it (multipart layout of posts, bearer token, required fields),
// answered from the ServiceState, and recorded in the RequestLog before the reply leaves.
class ApiRoutes
{
public:
    static constexpr std::string_view basePath = "/api/";

    ApiRoutes(ServiceState &state, RequestLog &log);
    // Registers the routes on `server`; this object must outlive it.
    void install(httplib::Server &server);

    // The received Content-Type header of an API post is kept under this prefix (see install()).
    static constexpr std::string_view setAsidePrefix = "X-Standin-Received-";

private:
    enum class Token { None, Required, Optional };
    struct Call {
        const httplib::Request &request;
        const Form &form;                      // empty for GET
        const std::optional<Account> &account; // present when a valid token came with the request
    };
    using Handler = std::function<Reply(const Call &)>;

    void get(httplib::Server &server, const std::string &path, Token token, Handler handler);
    void post(httplib::Server &server, const std::string &path, Token token, std::vector<std::string> required,
              Handler handler);
    void respond(const httplib::Request &request, httplib::Response &response, const Reply &reply,
                 const std::optional<Form> &form);
    std::optional<Account> authenticate(const httplib::Request &request) const;

    Reply signUpWithUid(const Call &call);
    Reply signUpWithEmail(const Call &call);
    Reply logInWithUid(const Call &call);
    Reply logInWithEmail(const Call &call);
    Reply userInformation(const Call &call);
    Reply userIp(const Call &call);
    Reply deleteUser(const Call &call);
    Reply bestRegions(const Call &call);
    Reply ipsecConfiguration(const Call &call);
    Reply openVpnConfiguration(const Call &call);
    Reply applyCode(const Call &call);
    Reply validateReceipt(const Call &call);
    Reply requestPasswordReset(const Call &call);
    Reply verifyResetCode(const Call &call);
    Reply updatePassword(const Call &call);
    Reply redeemCodeByEmail(const Call &call);
    Reply isTrialPossible(const Call &call);
    Reply receiveCrashReport(const Call &call);

    ServiceState &m_state;
    RequestLog &m_log;
};
