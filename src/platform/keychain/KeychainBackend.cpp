/*
 * Holds the process's keychain backend and supplies the shared parts: status texts and default
 * batch and prepare operations built on the synchronous virtual calls, each handing its result to
 * the callback through a zero-delay timer so that the callback runs after the call has returned.
 */
#include "platform/keychain/KeychainBackend.h"

#include "platform/ModuleService.h"
#include "platform/keychain/UnavailableKeychainBackend.h"

#include <QTimer>

namespace {
ModuleService<KeychainBackend> &installed()
{
    // The fallback given to ModuleService ignores its string argument and makes an
    // UnavailableKeychainBackend.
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
    // Codes outside the enum still get a text, e.g. status 7 gives "Keychain error 7.".
    default: return QStringLiteral("Keychain error %1.").arg(status);
    }
}

void KeychainBackend::prepareDefaultCollection(std::function<void(int)> done)
{
    QTimer::singleShot(0, [done = std::move(done)] { done(Success); });
}

void KeychainBackend::storeEach(const QString &service, const QList<Write> &writes, std::function<void(QList<int>)> done)
{
    QList<int> statuses;
    for (const Write &write : writes) {
        // Each write gets exactly one status, so statuses[i] belongs to writes[i], and for a
        // missing item that status is add()'s answer.
        int status = update(service, write.account, write.data);
        if (status == ItemNotFound)
            status = add(service, write.account, write.data, nullptr);
        statuses.append(status);
    }
    // statuses is copied into the lambda because the local list ends with this call, and the zero
    // timer delivers it on the next turn of the loop although all work is already done.
    QTimer::singleShot(0, [done = std::move(done), statuses] { done(statuses); });
}

void KeychainBackend::copyMatchingEach(const QString &service, const QStringList &accounts,
                                       std::function<void(QList<Found>)> done)
{
    QList<Found> answers;
    for (const QString &account : accounts) {
        Found found;
        // found starts as ItemNotFound from the struct default, and its item holds only what
        // copyMatching writes into it.
        found.status = copyMatching(service, account, &found.item);
        answers.append(found);
    }
    QTimer::singleShot(0, [done = std::move(done), answers] { done(answers); });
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
