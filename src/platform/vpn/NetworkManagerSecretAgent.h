#pragma once

#include <NetworkManager.h>
#include <nm-secret-agent-old.h>

#include <QByteArray>

#include <functional>
#include <optional>

// The process's NetworkManager secret agent: a GObject subclass of NMSecretAgentOld,
// registered with NetworkManager's AgentManager under identifier(). NetworkManager asks it
// for the "vpn" secrets of the application's profile (whose "password-flags" say the agent
// owns the password); it answers with the password that the profile's keychain reference
// resolves to, and "no secrets" for any other connection or when resolution fails.
// Saving and deleting secrets are accepted and do nothing: the password stays in the keychain.
struct NetworkManagerSecretAgent {
    NMSecretAgentOld parent;

    static const char *identifier() { return "io.korvane.linux"; }

    // Creates and registers the process's agent on first call (later calls reuse it) and
    // calls `ready` on the main loop once registration was attempted. A failure to reach the
    // bus is printed and retried on the next call.
    static void start(std::function<void()> ready);

    // The password for a GetSecrets request, or no value when the agent has none to give.
    static std::optional<QByteArray> passwordFor(NMConnection *connection, const char *settingName);
};

struct NetworkManagerSecretAgentClass {
    NMSecretAgentOldClass parent;
};

GType network_manager_secret_agent_get_type();
