#pragma once

#include <QString>

#include <optional>

// The application's modules: shared objects installed with it (korvane-<name>.so in
// lib/korvane, found relative to the running binary's own folder: ../lib/korvane for
// bin/korvane, in a build as in an installation) that hold the layers whose libraries the first window does not need, so that they are loaded
// after it rather than with the binary:
//   vpn       NetworkManager's VPN profile, tunnel, kill switch and connectivity (libnm), and
//             the system's host resolver (GLib's I/O library);
//   keychain  the Secret Service backend (libsecret);
//   signature the updater's Ed25519 check (libcrypto).
// A module is loaded on the first use of one of its services, and provides their
// implementations as it loads (see ModuleService). A program that links a module's
// implementations in (the tests, the benchmarks) has them provided at its start and loads
// nothing. A module resolves the application's own functions against the binary, which exports
// them.
class Module
{
public:
    Module() = delete;

    // Loads the module `name` once per process (later calls answer as the first did): nothing
    // when it is loaded, else the reason, which is also printed.
    static std::optional<QString> load(const QString &name);
    // The file of the module `name`: "korvane-<name>.so" in the modules' folder.
    static QString filePath(const QString &name);
};
