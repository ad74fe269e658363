#include "platform/keychain/KeychainBackend.h"

#include "platform/ModuleService.h"
#include "platform/keychain/UnavailableKeychainBackend.h"

#include <QTimer>

namespace {
ModuleService<KeychainBackend> &installed()
{
    static ModuleService<KeychainBackend> service(QStringLiteral("keychain"), [](const QString &) {
        return std::make_unique<UnavailableKeychainBackend>();
    });
    return service;
}
} // namespace

QString KeychainBackend::statusMessage(int status)
{
    switch (status) {
    case Success: return QStringLiteral("No error.");
    case ItemNotFound: return QStringLiteral("The specified item could not be found in the keychain.");
    case DuplicateItem: return QStringLiteral("The specified item already exists in the keychain.");
    case NotAvailable:
        return QStringLiteral("No keychain is available (the Secret Service cannot be reached or has no default keyring).");
    case InteractionNotAllowed: return QStringLiteral("The keyring is locked.");
    case AuthFailed: return QStringLiteral("The user name or passphrase you entered is not correct.");
    case Param: return QStringLiteral("One or more parameters passed to a function were not valid.");
    case IO: return QStringLiteral("I/O error.");
    default: return QStringLiteral("Keychain error %1.").arg(status);
    }
}

void KeychainBackend::prepareDefaultCollection(std::function<void(int)> done)
{
    QTimer::singleShot(0, [done = std::move(done)] { done(Success); });
}

KeychainBackend &KeychainBackend::system()
{
    return installed().get();
}

void KeychainBackend::install(std::unique_ptr<KeychainBackend> backend)
{
    installed().install(std::move(backend));
}

void KeychainBackend::provideDefault(std::function<std::unique_ptr<KeychainBackend>()> factory)
{
    installed().provide(std::move(factory));
}
