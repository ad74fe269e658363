/*
 * Loads the fixture files once into a seed copy of the mutable data (accounts, sessions, codes,
 * next id) plus fixed region and plan lists, then works on a second copy that reset() overwrites
 * with the seed again. Public members that touch the mutable data take m_mutex themselves. The
 * private helpers issueToken, createAccount, findByEmail and checkCodeLocked never lock, so they
 * are only called with the lock already held. Regions and plans are written only inside load(), so
 * region(), plan() and ipsecConfiguration read them without the lock. Accounts are returned by
 * value, so callers keep a copy after the lock is released.
 */
#include "ServiceState.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <random>
#include <sstream>

namespace {

using nlohmann::json;

std::optional<json> readJson(const std::filesystem::path &file, std::string &error)
{
    std::ifstream in(file);
    if (!in) {
        error = "cannot read " + file.string();
        return std::nullopt;
    }
    std::stringstream text;
    text << in.rdbuf();
    // With exceptions turned off, bad JSON yields a discarded value instead of throwing, so the
    // failure becomes an error message here.
    json document = json::parse(text.str(), nullptr, false);
    if (document.is_discarded()) {
        error = file.string() + " is not valid JSON";
        return std::nullopt;
    }
    return document;
}

// Each char is cast to unsigned char because std::tolower on a negative char is undefined. E-mails
// are stored lower-cased, so lookups ignore case.
std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string randomText(std::size_t length, std::string_view alphabet)
{
    // Each worker thread seeds its own generator once, so concurrent callers share no generator
    // state. The alphabet must not be empty, or size() - 1 wraps around.
    thread_local std::mt19937_64 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string text(length, ' ');
    for (char &c : text)
        c = alphabet[pick(generator)];
    return text;
}

constexpr std::string_view hexDigits = "0123456789abcdef";
// These are 57 characters: the letters and digits without I, O, l, 0 and 1.
constexpr std::string_view alphanumerics = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";

// The time is in UTC to the second. The 32-byte buffer easily holds the 20 characters of this
// format.
std::string isoTime(std::chrono::system_clock::time_point time)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// The id, radius_login, radius_password and plan keys are required: at() throws a json exception
// that load() turns into an error. The other keys default to empty or false.
Account accountFromFixture(const json &entry)
{
    Account account;
    account.id = entry.at("id").get<std::int64_t>();
    account.email = lowerCase(entry.value("email", ""));
    account.password = entry.value("password", "");
    account.uid = entry.value("uid", "");
    account.uidPassword = entry.value("uid_password", "");
    account.platform = entry.value("platform", "");
    account.name = entry.value("name", "");
    account.createdAt = entry.value("created_at", "");
    account.hadTrial = entry.value("had_trial", false);
    account.radiusLogin = entry.at("radius_login").get<std::string>();
    account.radiusPassword = entry.at("radius_password").get<std::string>();
    account.plan = entry.at("plan");
    return account;
}

} // namespace

std::unique_ptr<ServiceState> ServiceState::load(const std::filesystem::path &fixturesDir, bool withTestResponder,
                                                 std::string &error)
{
    // Each file is read only if the one before it succeeded, so `error` always describes the first
    // failure.
    const auto accounts = readJson(fixturesDir / "accounts.json", error);
    const auto regions = accounts ? readJson(fixturesDir / "regions.json", error) : std::nullopt;
    const auto plans = regions ? readJson(fixturesDir / "plans.json", error) : std::nullopt;
    const auto codes = plans ? readJson(fixturesDir / "codes.json", error) : std::nullopt;
    const auto responder =
        codes && withTestResponder ? readJson(fixturesDir / "test-responder.json", error) : std::optional<json>();
    // Without the flag, the empty responder is expected and is not a failure.
    if (!codes || (withTestResponder && !responder))
        return nullptr;

    // The constructor is private, so std::make_unique cannot reach it.
    std::unique_ptr<ServiceState> state(new ServiceState());
    try {
        state->m_resetCode = accounts->at("password_reset_code").get<std::string>();
        for (const json &entry : accounts->at("accounts")) {
            Account account = accountFromFixture(entry);
            // New ids start one past the largest fixture id. For example, ids 3 and 7 give 8. With
            // duplicate ids, emplace keeps the first entry.
            state->m_seed.nextAccountId = std::max(state->m_seed.nextAccountId, account.id + 1);
            state->m_seed.accounts.emplace(account.id, std::move(account));
        }
        state->m_regions = json::array();
        if (responder) {
            state->m_responderRegionId = responder->at("region").at("id").get<std::int64_t>();
            state->m_responderLogin = responder->at("radius_login").get<std::string>();
            state->m_responderPassword = responder->at("radius_password").get<std::string>();
            // First in the service's order, so a fresh client remembers it as its server.
            state->m_regions.push_back(responder->at("region"));
        }
        for (const json &region : regions->get<json::array_t>()) {
            // These two keys are checked up front because region() and ipsecConfiguration() read
            // them later without any check.
            if (!region.at("id").is_number_integer() || !region.at("server_domain").is_string()) {
                error = "regions.json: every region needs an integer id and a server_domain";
                return nullptr;
            }
            state->m_regions.push_back(region);
        }
        state->m_plans = plans->get<json::array_t>();
        // If a code appears twice, the later entry replaces the earlier one.
        for (const json &entry : codes->get<json::array_t>())
            state->m_seed.codes[entry.at("code").get<std::string>()] =
                Code{entry.at("plan_id").get<std::string>(), entry.at("state").get<std::string>()};
    } catch (const json::exception &e) {
        error = "the fixtures in " + fixturesDir.string() + " do not have the expected shape: " + e.what();
        return nullptr;
    }
    // The working data starts as an exact copy of the seed.
    state->m_data = state->m_seed;
    return state;
}

void ServiceState::reset()
{
    const std::lock_guard lock(m_mutex);
    // Sessions issued, accounts created and codes used since loading are all dropped, and
    // nextAccountId goes back to its seeded value.
    m_data = m_seed;
}

std::string ServiceState::issueToken(std::int64_t accountId)
{
    // Earlier tokens of the account stay valid, so one account can hold several sessions at once.
    std::string token = randomText(48, hexDigits);
    m_data.tokens[token] = accountId;
    return token;
}

const Account *ServiceState::findByEmail(const std::string &email) const
{
    const std::string key = lowerCase(email);
    // Accounts without an e-mail are skipped, so a uid-only account never matches an empty e-mail.
    for (const auto &[id, account] : m_data.accounts)
        if (!account.email.empty() && account.email == key)
            return &account;
    return nullptr;
}

std::optional<std::string> ServiceState::logInWithEmail(const std::string &email, const std::string &password)
{
    const std::lock_guard lock(m_mutex);
    const Account *account = findByEmail(email);
    // An unknown e-mail and a wrong password give the same empty result.
    if (!account || account->password != password)
        return std::nullopt;
    return issueToken(account->id);
}

std::optional<std::string> ServiceState::logInWithUid(const std::string &uid, const std::string &password)
{
    const std::lock_guard lock(m_mutex);
    // Only accounts with a uid password can log in this way. If several share the uid, the lowest
    // id wins because the map is ordered by id.
    for (const auto &[id, account] : m_data.accounts)
        if (!account.uidPassword.empty() && account.uid == uid && account.uidPassword == password)
            return issueToken(id);
    return std::nullopt;
}

Account &ServiceState::createAccount()
{
    // Post-increment hands out the current id and advances the counter, so ids are never reused
    // until reset().
    const std::int64_t id = m_data.nextAccountId++;
    Account &account = m_data.accounts[id];
    account.id = id;
    account.createdAt = isoTime(std::chrono::system_clock::now());
    // For id 8 this gives "kv8-" followed by four hex digits.
    account.radiusLogin = "kv" + std::to_string(id) + "-" + randomText(4, hexDigits);
    account.radiusPassword = randomText(16, alphanumerics);
    account.plan = {{"status", "expired"}, {"is_unlimited", false}, {"is_trial", false}, {"name", ""},
                    {"plan_id", nullptr},  {"expires_at", nullptr}, {"auto_renew", false}};
    return account;
}

std::optional<std::string> ServiceState::signUpWithEmail(const std::string &email, const std::string &password,
                                                         const std::string &uid, const std::string &platform)
{
    const std::lock_guard lock(m_mutex);
    // Only the e-mail is checked for duplicates here, and it is compared without regard to case.
    if (findByEmail(email))
        return std::nullopt;
    Account &account = createAccount();
    account.email = lowerCase(email);
    account.password = password;
    account.uid = uid;
    account.platform = platform;
    account.name = email.substr(0, email.find('@'));
    return issueToken(account.id);
}

std::optional<std::string> ServiceState::signUpWithUid(const std::string &uid, const std::string &password)
{
    const std::lock_guard lock(m_mutex);
    // A uid counts as taken only when an account with that uid has a uid password, the same
    // accounts logInWithUid accepts.
    for (const auto &[id, account] : m_data.accounts)
        if (!account.uidPassword.empty() && account.uid == uid)
            return std::nullopt;
    Account &account = createAccount();
    account.uid = uid;
    account.uidPassword = password;
    return issueToken(account.id);
}

std::optional<Account> ServiceState::accountForToken(const std::string &token) const
{
    const std::lock_guard lock(m_mutex);
    const auto session = m_data.tokens.find(token);
    // Unknown or revoked tokens give no value.
    if (session == m_data.tokens.end())
        return std::nullopt;
    const auto account = m_data.accounts.find(session->second);
    if (account == m_data.accounts.end())
        return std::nullopt;
    return account->second;
}

std::optional<Account> ServiceState::accountForEmail(const std::string &email) const
{
    const std::lock_guard lock(m_mutex);
    const Account *account = findByEmail(email);
    return account ? std::optional<Account>(*account) : std::nullopt;
}

bool ServiceState::revokeTokens(const std::string &email)
{
    const std::lock_guard lock(m_mutex);
    const Account *account = findByEmail(email);
    if (!account)
        return false;
    // The account itself remains, and only its sessions end.
    std::erase_if(m_data.tokens, [&](const auto &session) { return session.second == account->id; });
    return true;
}

void ServiceState::deleteAccount(std::int64_t accountId)
{
    const std::lock_guard lock(m_mutex);
    // Sessions are removed with the account, and an unknown id changes nothing.
    std::erase_if(m_data.tokens, [&](const auto &session) { return session.second == accountId; });
    m_data.accounts.erase(accountId);
}

bool ServiceState::isTrialPossible(std::int64_t accountId) const
{
    const std::lock_guard lock(m_mutex);
    const auto account = m_data.accounts.find(accountId);
    // An unknown account gets false.
    return account != m_data.accounts.end() && !account->second.hadTrial;
}

std::optional<std::string> ServiceState::verifyResetCode(const std::string &email, const std::string &code)
{
    const std::lock_guard lock(m_mutex);
    const Account *account = findByEmail(email);
    // Every account shares the one fixed code. A match issues a session, which a following
    // setPassword can rely on.
    if (!account || code != m_resetCode)
        return std::nullopt;
    return issueToken(account->id);
}

void ServiceState::setPassword(std::int64_t accountId, const std::string &password)
{
    const std::lock_guard lock(m_mutex);
    const auto account = m_data.accounts.find(accountId);
    // An unknown id is silently ignored.
    if (account != m_data.accounts.end())
        account->second.password = password;
}

const nlohmann::json *ServiceState::region(std::int64_t id) const
{
    // This is a linear scan. Because the responder region is pushed first, it wins over a fixture
    // region with the same id.
    for (const json &region : m_regions)
        if (region.at("id").get<std::int64_t>() == id)
            return &region;
    return nullptr;
}

const nlohmann::json *ServiceState::plan(const std::string &planId) const
{
    for (const json &entry : m_plans)
        if (entry.value("id", "") == planId)
            return &entry;
    return nullptr;
}

std::optional<nlohmann::json> ServiceState::ipsecConfiguration(const Account &account, std::int64_t regionId) const
{
    const json *found = region(regionId);
    if (!found)
        return std::nullopt;
    // When no responder was loaded, the optional is empty and never equals a region id.
    const bool responder = m_responderRegionId == regionId;
    // The responder region always gets the fixed responder credentials instead of the account's
    // own.
    return json{{"radius_login", responder ? m_responderLogin : account.radiusLogin},
                {"radius_password", responder ? m_responderPassword : account.radiusPassword},
                {"server_domain", found->at("server_domain")}};
}

CodeCheck ServiceState::checkCodeLocked(const std::string &code) const
{
    // Codes are four groups of four upper-case letters or digits, joined by hyphens.
    static constexpr std::size_t length = 19;
    // Hyphens sit where i % 5 == 4, at positions 4, 9 and 14. For example, "AB12-CD34-EF56-GH78"
    // is well formed, but lower-case letters make a code Invalid before any lookup.
    bool wellFormed = code.size() == length;
    for (std::size_t i = 0; wellFormed && i < code.size(); ++i)
        wellFormed = (i % 5 == 4) ? code[i] == '-' : (std::isupper(static_cast<unsigned char>(code[i])) ||
                                                      std::isdigit(static_cast<unsigned char>(code[i])));
    if (!wellFormed)
        return CodeCheck::Invalid;
    const auto found = m_data.codes.find(code);
    if (found == m_data.codes.end())
        return CodeCheck::Incorrect;
    if (found->second.state == "used")
        return CodeCheck::AlreadyUsed;
    // Any other stored state, such as "expired", reports Invalid.
    if (found->second.state != "unused")
        return CodeCheck::Invalid;
    return CodeCheck::Usable;
}

CodeCheck ServiceState::checkCode(const std::string &code) const
{
    const std::lock_guard lock(m_mutex);
    return checkCodeLocked(code);
}

std::optional<std::string> ServiceState::planIdOfCode(const std::string &code) const
{
    const std::lock_guard lock(m_mutex);
    // Unlike checkCode, this does no format or state check, and any stored code gives its plan id.
    const auto found = m_data.codes.find(code);
    return found == m_data.codes.end() ? std::nullopt : std::optional<std::string>(found->second.planId);
}

CodeCheck ServiceState::redeemCode(std::int64_t accountId, const std::string &code)
{
    const std::lock_guard lock(m_mutex);
    // Checking and marking the code under one lock means two concurrent redemptions cannot both
    // see Usable.
    const CodeCheck check = checkCodeLocked(code);
    const auto account = m_data.accounts.find(accountId);
    // When the account is unknown, nothing changes and the check is returned as it is.
    if (check != CodeCheck::Usable || account == m_data.accounts.end())
        return check;
    Code &redeemed = m_data.codes.at(code);
    redeemed.state = "used";
    // If the plan id is not in the catalogue, the code is still marked used and the account keeps
    // its plan.
    if (const json *entry = plan(redeemed.planId))
        account->second.plan = activePlan(*entry);
    return check;
}

nlohmann::json ServiceState::activePlan(const nlohmann::json &catalogueEntry) const
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::string period = catalogueEntry.value("period", "");
    json expiresAt = nullptr;
    // "month" adds 30 days and "year" adds 365. Any other period, "lifetime" included, leaves
    // expires_at null, and only "lifetime" is unlimited.
    if (period == "month")
        expiresAt = isoTime(now + days(30));
    else if (period == "year")
        expiresAt = isoTime(now + days(365));
    return {{"status", "active"},
            {"is_unlimited", period == "lifetime"},
            {"is_trial", false},
            {"name", catalogueEntry.value("name", "")},
            {"plan_id", catalogueEntry.value("id", "")},
            {"period", period},
            {"price", catalogueEntry.value("price", "")},
            {"currency", catalogueEntry.value("currency", "")},
            {"started_at", isoTime(now)},
            {"expires_at", expiresAt},
            {"auto_renew", false},
            {"max_devices", catalogueEntry.value("max_devices", 10)}};
}
