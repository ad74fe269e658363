#include "platform/keychain/KeychainBackend.h"

// Placeholder until the Secret Service backend lands: every call reports NotAvailable.
namespace {
class UnavailableBackend final : public KeychainBackend
{
public:
    int copyMatching(const QString &, const QString &, Item *) override { return NotAvailable; }
    int add(const QString &, const QString &, const QByteArray &, QByteArray *) override { return NotAvailable; }
    int update(const QString &, const QString &, const QByteArray &) override { return NotAvailable; }
    int remove(const QString &, const QString &) override { return NotAvailable; }
    int copyData(const QByteArray &, QByteArray *) override { return NotAvailable; }
};

std::unique_ptr<KeychainBackend> &installed()
{
    static std::unique_ptr<KeychainBackend> backend;
    return backend;
}
} // namespace

QString KeychainBackend::statusMessage(int status)
{
    switch (status) {
    case Success: return QStringLiteral("No error.");
    case ItemNotFound: return QStringLiteral("The specified item could not be found in the keychain.");
    case DuplicateItem: return QStringLiteral("The specified item already exists in the keychain.");
    case NotAvailable: return QStringLiteral("No keychain is available.");
    case InteractionNotAllowed: return QStringLiteral("User interaction is not allowed.");
    case AuthFailed: return QStringLiteral("The user name or passphrase you entered is not correct.");
    case Param: return QStringLiteral("One or more parameters passed to a function were not valid.");
    case IO: return QStringLiteral("I/O error.");
    default: return QStringLiteral("Keychain error %1.").arg(status);
    }
}

KeychainBackend &KeychainBackend::system()
{
    auto &backend = installed();
    if (!backend)
        backend = std::make_unique<UnavailableBackend>();
    return *backend;
}

void KeychainBackend::install(std::unique_ptr<KeychainBackend> backend)
{
    installed() = std::move(backend);
}
