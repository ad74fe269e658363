#pragma once

#include "platform/vpn/NEVPNManager.h"
#include "support/FakeVPNConnection.h"

// An in-memory VPN manager for unit tests of code above the VPN layer. It keeps one stored
// profile, records every save (the settings at the time of the call), and answers load, save
// and remove once each, queued on the main loop, with the error the test set (if any).
// Install it with NEVPNManager::installShared.
class FakeVPNManager final : public NEVPNManager
{
    Q_OBJECT
public:
    // The settings of a profile, as saved.
    struct Profile {
        std::optional<NEVPNProtocolIKEv2> protocol;
        QList<NEOnDemandRuleConnect> onDemandRules;
        bool onDemandEnabled = false;
        QString localizedDescription;
        bool enabled = false;

        bool operator==(const Profile &) const = default;
    };

    explicit FakeVPNManager(QObject *parent = nullptr);

    // Installs a new fake as the shared manager (and clears the VPN helper's manager) and
    // returns it; the process owns it until the next install.
    static FakeVPNManager *install();

    // Load copies the stored profile into the manager (no profile: every field reset).
    void loadFromPreferences(Completion completion) override;
    // Save records the current settings and, without saveError, stores them.
    void saveToPreferences(Completion completion) override;
    // Remove forgets the stored profile; with none stored it fails (configuration invalid).
    void removeFromPreferences(Completion completion) override;
    NEVPNConnection *connection() override { return m_connection; }
    FakeVPNConnection *fakeConnection() { return m_connection; }

    // The manager's current settings.
    Profile current() const;

    std::optional<Profile> stored;
    QList<Profile> saves;
    int loads = 0;
    int removes = 0;
    std::optional<Error> loadError;
    std::optional<Error> saveError;
    std::optional<Error> removeError;

private:
    void later(std::function<void()> work);

    FakeVPNConnection *m_connection;
};
