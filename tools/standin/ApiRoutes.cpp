#include "ApiRoutes.h"

#include "RequestLog.h"

#include <algorithm>
#include <charconv>
#include <regex>
#include <set>
#include <sstream>

namespace {

using nlohmann::json;

// Where the stand-in pretends its user is (Cologne); the region distances are measured from here.
const json userLocation = {{"latitude", 50.9375}, {"longitude", 6.9603}};

// Addresses httplib files among the headers; they are not part of what the client sent.
const std::set<std::string, httplib::detail::ci> connectionEntries = {"REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR",
                                                                      "LOCAL_PORT"};

using Problems = std::vector<std::pair<std::string, std::string>>;

// A validation refusal naming every offending field; the message repeats the first one.
Reply invalid(const Problems &problems)
{
    json errors = json::object();
    for (const auto &[field, text] : problems)
        errors[field].push_back(text);
    return {422, {{"errors", errors}, {"message", problems.front().second}}};
}

std::string spaced(std::string field)
{
    std::replace(field.begin(), field.end(), '_', ' ');
    return field;
}

std::size_t characterCount(const std::string &utf8)
{
    return static_cast<std::size_t>(
        std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool looksLikeEmail(const std::string &text)
{
    static const std::regex pattern(R"([^@\s]+@[^@\s]+\.[^@\s.]+)");
    return std::regex_match(text, pattern);
}

bool isUpperCaseUuid(const std::string &text)
{
    static const std::regex pattern("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
    return std::regex_match(text, pattern);
}

bool isBase64(const std::string &text)
{
    static const std::regex pattern("(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?");
    return !text.empty() && std::regex_match(text, pattern);
}

std::optional<std::int64_t> decimalId(const std::string &text)
{
    std::int64_t id = 0;
    const char *end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(text.data(), end, id);
    if (text.empty() || ec != std::errc() || stop != end || text.front() == '-')
        return std::nullopt;
    return id;
}

Reply codeRefusal(CodeCheck check)
{
    const auto refusal = [](const char *code, const char *text) {
        Reply reply = Reply::refusal(422, "code", text);
        reply.body["code"] = code;
        return reply;
    };
    switch (check) {
    case CodeCheck::Incorrect:
        return refusal("E0141", "The code is incorrect.");
    case CodeCheck::AlreadyUsed:
        return refusal("E0142", "The code has already been used.");
    case CodeCheck::Invalid:
    case CodeCheck::Usable:
        break;
    }
    return refusal("E0143", "The code is invalid.");
}

json tokenReply(const std::string &token, const std::optional<Account> &account)
{
    json reply = {{"access_token", token}, {"token_type", "Bearer"}, {"expires_in", 31536000}};
    if (account)
        reply["user"] = {{"id", account->id},
                         {"email", account->email.empty() ? json(nullptr) : json(account->email)},
                         {"name", account->name}};
    return reply;
}

} // namespace

ApiRoutes::ApiRoutes(ServiceState &state, RequestLog &log)
    : m_state(state)
    , m_log(log)
{
}

void ApiRoutes::install(httplib::Server &server)
{
    // httplib reads multipart bodies itself and keeps only its own reading of the parts.
    // The stand-in must see the exact bytes the client sent, so before the body is read
    // the Content-Type header of API requests is filed under another name; httplib then
    // keeps the raw body, and the checks below read the header from that name.
    server.set_pre_routing_handler([](const httplib::Request &constRequest, httplib::Response &) {
        if (constRequest.path.starts_with(basePath)) {
            // The request object is the server's own, non-const one; only the signature is const.
            auto &request = const_cast<httplib::Request &>(constRequest);
            for (auto entry = request.headers.find("Content-Type"); entry != request.headers.end();
                 entry = request.headers.find("Content-Type")) {
                request.headers.emplace(std::string(setAsidePrefix) + entry->first, entry->second);
                request.headers.erase(entry);
            }
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    const auto bind = [this](Reply (ApiRoutes::*member)(const Call &)) {
        return [this, member](const Call &call) { return (this->*member)(call); };
    };

    post(server, "auth/signup", Token::None, {"uid", "uid_password"}, bind(&ApiRoutes::signUpWithUid));
    post(server, "auth/email", Token::None, {"email", "email_password", "uid", "platform"},
         bind(&ApiRoutes::signUpWithEmail));
    post(server, "auth/login/uid", Token::None, {"uid", "uid_password"}, bind(&ApiRoutes::logInWithUid));
    post(server, "auth/login/email", Token::None, {"email", "email_password"}, bind(&ApiRoutes::logInWithEmail));
    get(server, "users/me", Token::Required, bind(&ApiRoutes::userInformation));
    get(server, "users/me/ip", Token::Required, bind(&ApiRoutes::userIp));
    get(server, "vpn/plans", Token::Required, [this](const Call &) { return Reply::ok(m_state.plans()); });
    get(server, "users/me/plan", Token::Required, [](const Call &call) { return Reply::ok(call.account->plan); });
    get(server, "users/me/delete", Token::Required, bind(&ApiRoutes::deleteUser));
    get(server, "users/me/regions", Token::Required, [this](const Call &) { return Reply::ok(m_state.regions()); });
    get(server, "users/me/regions/best", Token::None, bind(&ApiRoutes::bestRegions));
    get(server, "config/ipsec/([^/]*)", Token::Required, bind(&ApiRoutes::ipsecConfiguration));
    get(server, "config/openvpn/([^/]*)", Token::Required, bind(&ApiRoutes::openVpnConfiguration));
    post(server, "codes/apply", Token::None, {"code", "plan_id"}, bind(&ApiRoutes::applyCode));
    post(server, "receipt-validator/itunes", Token::Optional, {"receipt"}, bind(&ApiRoutes::validateReceipt));
    post(server, "auth/reset-password", Token::None, {"email"}, bind(&ApiRoutes::requestPasswordReset));
    post(server, "auth/verify-code", Token::None, {"email", "code"}, bind(&ApiRoutes::verifyResetCode));
    post(server, "auth/update-password", Token::Required, {"password", "password_confirmation"},
         bind(&ApiRoutes::updatePassword));
    post(server, "codes/applyByEmail", Token::None, {"email", "code"}, bind(&ApiRoutes::redeemCodeByEmail));
    post(server, "users/me/istrialpossible", Token::Required, {"uid"}, bind(&ApiRoutes::isTrialPossible));
    post(server, "crash-reports", Token::None, {"version", "time", "signal", "report"},
         bind(&ApiRoutes::receiveCrashReport));

    // Anything else under the base path: not found, and still recorded.
    const auto notFound = [this](const httplib::Request &request, httplib::Response &response) {
        respond(request, response, Reply::refusal(404, "path", "The route " + request.path + " could not be found."),
                std::nullopt);
    };
    const std::string everything = std::string(basePath) + ".*";
    server.Get(everything, notFound);
    server.Post(everything, notFound);
}

void ApiRoutes::get(httplib::Server &server, const std::string &path, Token token, Handler handler)
{
    server.Get(std::string(basePath) + path,
               [this, token, handler = std::move(handler)](const httplib::Request &request, httplib::Response &response) {
                   const std::optional<Account> account = authenticate(request);
                   if (token == Token::Required && !account) {
                       respond(request, response, Reply::sessionInvalid(), std::nullopt);
                       return;
                   }
                   const Form noForm;
                   respond(request, response, handler(Call{request, noForm, account}), std::nullopt);
               });
}

void ApiRoutes::post(httplib::Server &server, const std::string &path, Token token, std::vector<std::string> required,
                     Handler handler)
{
    server.Post(std::string(basePath) + path, [this, token, required = std::move(required),
                                               handler = std::move(handler)](const httplib::Request &request,
                                                                             httplib::Response &response) {
        const auto header = [&request](const std::string &name) -> std::optional<std::string> {
            if (!request.has_header(name))
                return std::nullopt;
            return request.get_header_value(name);
        };
        const MultipartParser::Result parsed = MultipartParser::parse(
            header(std::string(setAsidePrefix) + "Content-Type"), header("Content-Length"), request.body);
        if (!parsed.form) {
            respond(request, response, Reply::refusal(400, "request", parsed.error), std::nullopt);
            return;
        }
        const Form &form = *parsed.form;
        const std::optional<Account> account = authenticate(request);
        const bool tokenSent = request.has_header("Authorization");
        if (!account && (token == Token::Required || (token == Token::Optional && tokenSent))) {
            respond(request, response, Reply::unauthenticated(), form);
            return;
        }
        Problems missing;
        for (const std::string &field : required) {
            const auto value = form.find(field);
            if (value == form.end() || value->second.empty())
                missing.emplace_back(field, "The " + spaced(field) + " field is required.");
        }
        respond(request, response, missing.empty() ? handler(Call{request, form, account}) : invalid(missing), form);
    });
}

void ApiRoutes::respond(const httplib::Request &request, httplib::Response &response, const Reply &reply,
                        const std::optional<Form> &form)
{
    json headers = json::object();
    for (const auto &[name, value] : request.headers) {
        if (connectionEntries.contains(name))
            continue;
        headers[name.starts_with(setAsidePrefix) ? name.substr(setAsidePrefix.size()) : name] = value;
    }
    m_log.append({{"method", request.method},
                  {"path", request.path},
                  {"headers", headers},
                  {"form", form ? json(*form) : json(nullptr)},
                  {"body", request.body},
                  {"status", reply.status}});
    response.status = reply.status;
    response.set_content(reply.body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

std::optional<Account> ApiRoutes::authenticate(const httplib::Request &request) const
{
    static constexpr std::string_view scheme = "Bearer ";
    const std::string authorization = request.get_header_value("Authorization");
    if (!authorization.starts_with(scheme) || authorization.size() == scheme.size())
        return std::nullopt;
    return m_state.accountForToken(authorization.substr(scheme.size()));
}

Reply ApiRoutes::signUpWithUid(const Call &call)
{
    const std::string &uid = call.form.at("uid");
    const std::string &password = call.form.at("uid_password");
    Problems problems;
    if (!isUpperCaseUuid(uid))
        problems.emplace_back("uid", "The uid must be an upper-case UUID.");
    if (characterCount(password) < 6)
        problems.emplace_back("uid_password", "The uid password must be at least 6 characters.");
    if (!problems.empty())
        return invalid(problems);
    const auto token = m_state.signUpWithUid(uid, password);
    if (!token)
        return Reply::refusal(422, "uid", "The uid has already been taken.");
    return Reply::ok(tokenReply(*token, m_state.accountForToken(*token)), 201);
}

Reply ApiRoutes::signUpWithEmail(const Call &call)
{
    const std::string &email = call.form.at("email");
    const std::string &password = call.form.at("email_password");
    const std::string &uid = call.form.at("uid");
    Problems problems;
    if (!looksLikeEmail(email))
        problems.emplace_back("email", "The email must be a valid email address.");
    if (characterCount(password) < 6)
        problems.emplace_back("email_password", "The email password must be at least 6 characters.");
    if (!isUpperCaseUuid(uid))
        problems.emplace_back("uid", "The uid must be an upper-case UUID.");
    if (!problems.empty())
        return invalid(problems);
    const auto token = m_state.signUpWithEmail(email, password, uid, call.form.at("platform"));
    if (!token)
        return Reply::refusal(422, "email", "The email has already been taken.");
    return Reply::ok(tokenReply(*token, m_state.accountForToken(*token)), 201);
}

Reply ApiRoutes::logInWithUid(const Call &call)
{
    const auto token = m_state.logInWithUid(call.form.at("uid"), call.form.at("uid_password"));
    if (!token)
        return Reply::refusal(401, "uid", "These credentials do not match our records.");
    return Reply::ok(tokenReply(*token, m_state.accountForToken(*token)));
}

Reply ApiRoutes::logInWithEmail(const Call &call)
{
    const auto token = m_state.logInWithEmail(call.form.at("email"), call.form.at("email_password"));
    if (!token)
        return Reply::refusal(401, "email", "These credentials do not match our records.");
    return Reply::ok(tokenReply(*token, m_state.accountForToken(*token)));
}

Reply ApiRoutes::userInformation(const Call &call)
{
    const Account &account = *call.account;
    return Reply::ok({{"id", account.id},
                      {"name", account.name},
                      {"email", account.email.empty() ? json(nullptr) : json(account.email)},
                      {"uid", account.uid},
                      {"platform", account.platform},
                      {"created_at", account.createdAt},
                      {"plan", account.plan}});
}

Reply ApiRoutes::userIp(const Call &call)
{
    return Reply::ok({{"ip", call.request.remote_addr},
                      {"country_code", "DE"},
                      {"country_name", "Germany"},
                      {"city", "Cologne"},
                      {"location", userLocation}});
}

Reply ApiRoutes::deleteUser(const Call &call)
{
    m_state.deleteAccount(call.account->id);
    return Reply::ok({{"message", "The account has been deleted."}});
}

Reply ApiRoutes::bestRegions(const Call &)
{
    std::vector<json> candidates;
    for (const json &region : m_state.regions())
        if (region.value("is_alive", false) && region.contains("distance") && region["distance"].is_number_integer())
            candidates.push_back(region);
    std::stable_sort(candidates.begin(), candidates.end(), [](const json &a, const json &b) {
        return a["distance"].get<std::int64_t>() < b["distance"].get<std::int64_t>();
    });
    candidates.resize(std::min<std::size_t>(candidates.size(), 3));
    return Reply::ok(candidates);
}

Reply ApiRoutes::ipsecConfiguration(const Call &call)
{
    const auto regionId = decimalId(call.request.matches[1].str());
    const auto configuration = regionId ? m_state.ipsecConfiguration(*call.account, *regionId) : std::nullopt;
    if (!configuration)
        return Reply::refusal(404, "id", "The selected region is invalid.");
    if (call.account->plan.value("status", "") != "active")
        return Reply::refusal(403, "plan", "Your plan has expired.");
    return Reply::ok(*configuration);
}

Reply ApiRoutes::openVpnConfiguration(const Call &call)
{
    Reply reply = ipsecConfiguration(call);
    if (reply.status != 200)
        return reply;
    reply.body["port"] = 1194;
    reply.body["protocol"] = "udp";
    reply.body["ca"] = "-----BEGIN CERTIFICATE-----\nS29ydmFuZSBzdGFuZC1pbiBDQQ==\n-----END CERTIFICATE-----\n";
    reply.body["cert"] = "-----BEGIN CERTIFICATE-----\nS29ydmFuZSBzdGFuZC1pbiBjbGllbnQ=\n-----END CERTIFICATE-----\n";
    reply.body["key"] = "-----BEGIN PRIVATE KEY-----\nS29ydmFuZSBzdGFuZC1pbiBrZXk=\n-----END PRIVATE KEY-----\n";
    return reply;
}

Reply ApiRoutes::applyCode(const Call &call)
{
    const std::string &code = call.form.at("code");
    const CodeCheck check = m_state.checkCode(code);
    if (check != CodeCheck::Usable)
        return codeRefusal(check);
    const auto planId = m_state.planIdOfCode(code);
    if (planId != call.form.at("plan_id"))
        return Reply::refusal(422, "plan_id", "The code is not valid for this plan.");
    return Reply::ok({{"message", "The code is valid."}, {"plan", *m_state.plan(*planId)}});
}

Reply ApiRoutes::validateReceipt(const Call &call)
{
    const std::string &receipt = call.form.at("receipt");
    if (call.account) {
        // The signed-in form: one part holding the receipt file as Base64 text.
        if (!isBase64(receipt))
            return Reply::refusal(422, "receipt", "The receipt must be Base64 text.");
        return Reply::ok({{"status", "valid"}, {"message", "The receipt has been validated."}, {"plan", call.account->plan}});
    }
    const auto subscription = call.form.find("is_subscription");
    if (subscription == call.form.end() || subscription->second.empty())
        return invalid({{"is_subscription", "The is subscription field is required."}});
    if (subscription->second != "0" && subscription->second != "1")
        return invalid({{"is_subscription", "The is subscription field must be 0 or 1."}});
    return Reply::ok({{"status", "valid"},
                      {"is_subscription", subscription->second == "1"},
                      {"message", "The receipt has been validated."}});
}

Reply ApiRoutes::requestPasswordReset(const Call &call)
{
    if (!m_state.accountForEmail(call.form.at("email")))
        return Reply::refusal(422, "email", "We can't find a user with that email address.");
    return Reply::ok({{"message", "We have emailed a verification code to you."}});
}

Reply ApiRoutes::verifyResetCode(const Call &call)
{
    const auto token = m_state.verifyResetCode(call.form.at("email"), call.form.at("code"));
    if (!token)
        return Reply::refusal(422, "code", "The verification code is invalid.");
    json reply = tokenReply(*token, std::nullopt);
    reply["message"] = "The code has been verified.";
    return Reply::ok(reply);
}

Reply ApiRoutes::updatePassword(const Call &call)
{
    const std::string &password = call.form.at("password");
    if (password != call.form.at("password_confirmation"))
        return Reply::refusal(422, "password", "The password confirmation does not match.");
    if (characterCount(password) < 6)
        return Reply::refusal(422, "password", "The password must be at least 6 characters.");
    m_state.setPassword(call.account->id, password);
    return Reply::ok({{"message", "Your password has been updated."}});
}

Reply ApiRoutes::redeemCodeByEmail(const Call &call)
{
    const auto account = m_state.accountForEmail(call.form.at("email"));
    if (!account)
        return Reply::refusal(422, "email", "The selected email is invalid.");
    const CodeCheck check = m_state.redeemCode(account->id, call.form.at("code"));
    if (check != CodeCheck::Usable)
        return codeRefusal(check);
    const auto updated = m_state.accountForEmail(account->email);
    return Reply::ok({{"message", "The code has been applied."}, {"plan", updated ? updated->plan : json(nullptr)}});
}

Reply ApiRoutes::isTrialPossible(const Call &call)
{
    return Reply::ok({{"isTrialPossible", m_state.isTrialPossible(call.account->id)}});
}

Reply ApiRoutes::receiveCrashReport(const Call &call)
{
    static const std::set<std::string> fields = {"version", "time", "signal", "report"};
    static const std::set<std::string> signalNames = {"SIGSEGV", "SIGBUS", "SIGILL", "SIGFPE", "SIGABRT"};
    static const std::regex utcTime(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z)");
    static const std::regex frameLine(R"(#\d+ 0x[0-9a-f]+( [^ ]+\+0x[0-9a-f]+( .+)?)?)");
    if (call.request.has_header("Authorization"))
        return Reply::refusal(400, "request", "A crash report must not carry a token.");
    Problems problems;
    for (const auto &[name, value] : call.form) {
        if (!fields.contains(name))
            problems.emplace_back(name, "The " + spaced(name) + " field is not part of a crash report.");
    }
    const std::string &signal = call.form.at("signal");
    if (!signalNames.contains(signal))
        problems.emplace_back("signal", "The signal must be one of SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT.");
    if (!std::regex_match(call.form.at("time"), utcTime))
        problems.emplace_back("time", "The time must be an ISO 8601 UTC time.");
    // The report: a summary line naming the version and signal, one line per frame, and
    // optionally "Modules:" followed by one line per module.
    std::istringstream report(call.form.at("report"));
    std::string line;
    std::getline(report, line);
    if (!line.starts_with("Korvane " + call.form.at("version") + " ended by " + signal + " "))
        problems.emplace_back("report", "The report must begin with the version and the signal.");
    bool inModules = false;
    while (problems.empty() && std::getline(report, line)) {
        if (line == "Modules:" && !inModules)
            inModules = true;
        else if (!inModules && !std::regex_match(line, frameLine))
            problems.emplace_back("report", "A report line is neither a frame nor the module list.");
    }
    if (!problems.empty())
        return invalid(problems);
    return Reply::ok({{"received", true}}, 201);
}
