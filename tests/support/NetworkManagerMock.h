#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// Test-side view of the NetworkManager served by dbusmock on the test system bus
// (tests/env/networkmanager_template.py): resets it and reads what clients left there.
// Calls are synchronous D-Bus calls on the process's system bus connection.
class NetworkManagerMock
{
public:
    using Strings = QMap<QString, QString>;

    // Removes every connection and active connection (agent registrations stay).
    static void reset();

    // Object paths of the stored connections.
    static QStringList connections();
    // Object paths of the active connections.
    static QStringList activeConnections();
    // A text property of a connection setting (e.g. "connection", "uuid"); empty when absent.
    static QString settingText(const QString &connectionPath, const QString &setting, const QString &key);
    // A string dictionary of a connection setting (e.g. "vpn", "data" or "user", "data").
    static Strings settingStrings(const QString &connectionPath, const QString &setting, const QString &key);
    // The names of the settings of a connection, and of the keys of one setting.
    static QStringList settingNames(const QString &connectionPath);
    static QStringList settingKeys(const QString &connectionPath, const QString &setting);

    // Any value of a connection setting as GVariant text (e.g. "<int32 -1400>"); empty when absent.
    static QString settingValueText(const QString &connectionPath, const QString &setting, const QString &key);
    // The routes of an "ipv4" or "ipv6" setting as "dest/prefix", with the metric when one is set.
    static QStringList routes(const QString &connectionPath, const QString &setting);
    // The flags of the connection's last AddConnection2 or Update2.
    static uint saveFlags(const QString &connectionPath);
    // The connection (settings path) of an active connection.
    static QString activeConnectionOf(const QString &activePath);
    // The state (NMActiveConnectionState) of an active connection; 0 when it cannot be read.
    static uint activeConnectionState(const QString &activePath);
    // Sets NetworkManager's Connectivity (1 none, 4 full).
    static void setConnectivity(uint connectivity);
    // Deactivates an active connection as another client (nmcli, the desktop) would.
    static void deactivate(const QString &activePath);
    // While `stall` holds, VPN activations stay activating (VPN state connect) until deactivated.
    static void stallVpnActivations(bool stall);

    // The vpn secrets that the last activation received from a secret agent.
    static Strings lastVpnSecrets();
    // The flags of every GetSecrets request sent to an agent since the last reset, in order.
    static QList<uint> secretRequestFlags();
    // Registered secret agents: bus name -> identifier.
    static Strings secretAgents();

    // Makes a method of a mock object run `code` (dbusmock's Python) from now on, e.g. to fail.
    static void replaceMethod(const QString &path, const QString &interface, const QString &name, const QString &inSignature,
                              const QString &outSignature, const QString &code);
};
