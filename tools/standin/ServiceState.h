#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

// One account of the service. Accounts made from a device uid alone have no e-mail.
struct Account {
    std::int64_t id = 0;
    std::string email;
    std::string password;
    std::string uid;
    std::string uidPassword;
    std::string platform;
    std::string name;
    std::string createdAt;
    bool hadTrial = false;
    std::string radiusLogin;
    std::string radiusPassword;
    nlohmann::json plan; // exactly the users/me/plan reply
};

// What a subscription code is worth at the moment it is checked.
enum class CodeCheck { Usable, Incorrect, AlreadyUsed, Invalid };

// The whole state of the stand-in service, in memory, seeded from the fixture files.
// Every member may be called from any of the server's worker threads.
class ServiceState
{
public:
    // Reads accounts.json, regions.json, plans.json, codes.json and (with the test
    // responder) test-responder.json from `fixturesDir`. Returns nothing and fills
    // `error` when a file is missing or does not have the expected shape.
    static std::unique_ptr<ServiceState> load(const std::filesystem::path &fixturesDir, bool withTestResponder,
                                              std::string &error);

    // Back to the seeded accounts, codes and sessions.
    void reset();

    // Sessions. Each successful log-in or sign-up issues a new bearer token.
    std::optional<std::string> logInWithEmail(const std::string &email, const std::string &password);
    std::optional<std::string> logInWithUid(const std::string &uid, const std::string &password);
    // No value when the e-mail (or, for a uid account, the uid) already has an account.
    std::optional<std::string> signUpWithEmail(const std::string &email, const std::string &password,
                                               const std::string &uid, const std::string &platform);
    std::optional<std::string> signUpWithUid(const std::string &uid, const std::string &password);
    std::optional<Account> accountForToken(const std::string &token) const;
    std::optional<Account> accountForEmail(const std::string &email) const;
    // Ends every session of the account; false when there is no such account.
    bool revokeTokens(const std::string &email);
    void deleteAccount(std::int64_t accountId);

    bool isTrialPossible(std::int64_t accountId) const;

    // Password reset: the verification code is the fixed one of accounts.json.
    std::optional<std::string> verifyResetCode(const std::string &email, const std::string &code);
    void setPassword(std::int64_t accountId, const std::string &password);

    // The region list as the service sends it, and the plan catalogue. Fixed after loading.
    const nlohmann::json &regions() const { return m_regions; }
    const nlohmann::json *region(std::int64_t id) const;
    const nlohmann::json &plans() const { return m_plans; }
    const nlohmann::json *plan(const std::string &planId) const;

    // The IKEv2 credentials of `account` for the region `regionId`; no value for an unknown region.
    std::optional<nlohmann::json> ipsecConfiguration(const Account &account, std::int64_t regionId) const;

    // Subscription codes. `redeemCode` marks a usable code used and gives its plan to the account.
    CodeCheck checkCode(const std::string &code) const;
    CodeCheck redeemCode(std::int64_t accountId, const std::string &code);
    std::optional<std::string> planIdOfCode(const std::string &code) const;

private:
    struct Code {
        std::string planId;
        std::string state; // "unused", "used" or "expired"
    };
    struct Data {
        std::map<std::int64_t, Account> accounts;
        std::map<std::string, std::int64_t> tokens;
        std::map<std::string, Code> codes;
        std::int64_t nextAccountId = 1;
    };

    ServiceState() = default;
    std::string issueToken(std::int64_t accountId);
    // The new account with its id, creation time, VPN credentials and no active plan.
    Account &createAccount();
    const Account *findByEmail(const std::string &email) const;
    CodeCheck checkCodeLocked(const std::string &code) const;
    nlohmann::json activePlan(const nlohmann::json &catalogueEntry) const;

    nlohmann::json m_regions;
    nlohmann::json m_plans;
    std::string m_resetCode;
    std::optional<std::int64_t> m_responderRegionId;
    std::string m_responderLogin;
    std::string m_responderPassword;
    Data m_seed;

    mutable std::mutex m_mutex;
    Data m_data;
};
