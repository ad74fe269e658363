#pragma once

#include <QObject>

// Announces that the stored account (the keychain items "token", "email" and "password")
// may have changed: Preferences' setters of those items emit changed() after each write or
// removal, whoever calls them (log-in, log-out, the API client's session reset, a
// redemption without a stored e-mail). Screens that depend on the stored account re-read
// it in reaction, instead of polling the keychain.
class CredentialsNotifier : public QObject
{
    Q_OBJECT
public:
    // The process's one notifier, made on first use and kept for the process.
    static CredentialsNotifier &shared();

    // Emits changed(); called by the setters of the stored account.
    void notifyChanged();

Q_SIGNALS:
    void changed();

private:
    CredentialsNotifier() = default;
};
