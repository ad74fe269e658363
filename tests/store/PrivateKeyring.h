#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

#include <memory>
#include <optional>

// A session bus of the test's own with a gnome-keyring-daemon that the test starts, stops,
// pauses and locks at will, for the failure cases of the keychain. Every process is started
// here and stopped by its own id.
class PrivateKeyring
{
public:
    // Starts the bus; its folders live under `root`.
    explicit PrivateKeyring(const QString &root);
    ~PrivateKeyring();
    PrivateKeyring(const PrivateKeyring &) = delete;
    PrivateKeyring &operator=(const PrivateKeyring &) = delete;

    bool busRunning() const;
    QString busAddress() const { return m_address; }

    // (Re)starts the daemon on the bus with its files in `home` (a folder under the root),
    // unlocking its login keyring with `password` (creating it on first start). Without a
    // password and with a new home there is no default collection at all.
    bool startDaemon(const std::optional<QByteArray> &password, const QString &home = QStringLiteral("keyring-home"));
    void stopDaemon();
    void pauseDaemon();  // SIGSTOP: the daemon keeps its name but answers nothing
    void resumeDaemon(); // SIGCONT
    // Locks the default collection through the Secret Service's Lock call (no prompt).
    bool lockDefaultCollection();
    // True when the default collection exists and is unlocked.
    bool defaultCollectionUnlocked() const;

    // Starts the stand-in system prompter on the bus (tests/env/stand_in_prompter.py): it
    // answers every keyring prompt with `password`, or refuses every prompt when there is none.
    bool startPrompter(const std::optional<QByteArray> &password);
    void stopPrompter();

private:
    bool hasSecretsName() const;
    QProcessEnvironment environment() const;
    bool dbusSend(const QStringList &arguments, QByteArray *output = nullptr) const;
    // The D-Bus path of the collection under the "default" alias; no value when there is none.
    std::optional<QByteArray> defaultCollectionPath() const;

    QString m_root;
    QString m_home;
    QString m_address;
    QProcess m_bus;
    std::unique_ptr<QProcess> m_daemon;
    std::unique_ptr<QProcess> m_prompter;
    bool m_paused = false;
};
