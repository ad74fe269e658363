/*
 * Keeps the service host's last known addresses, reading them through Preferences on every call.
 * Each refresh first hands the kept addresses to the kill switch's block. It then starts a look-up
 * without blocking. When the answer differs from what is kept, the answer is stored, handed to the
 * block and announced with addressesChanged.
 */
#include "core/network/ServiceAddresses.h"

#include "core/network/BundleSettings.h"
#include "core/store/Preferences.h"
#include "platform/vpn/HostResolver.h"
#include "platform/vpn/KillSwitchBlock.h"

#include <QUrl>

#include <algorithm>

namespace {
bool sameAddresses(QList<QHostAddress> a, QList<QHostAddress> b)
{
    const auto byText = [](const QHostAddress &x, const QHostAddress &y) { return x.toString() < y.toString(); };
    std::sort(a.begin(), a.end(), byText);
    std::sort(b.begin(), b.end(), byText);
    return a == b;
}
} // namespace

ServiceAddresses &ServiceAddresses::shared()
{
    static ServiceAddresses addresses;
    // The static initialiser runs refresh once, on the first call, after the instance is
    // constructed.
    static const bool lookedUp = [] {
        addresses.refresh();
        return true;
    }();
    Q_UNUSED(lookedUp);
    return addresses;
}

ServiceAddresses::ServiceAddresses(QObject *parent) : QObject(parent)
{
    KillSwitchBlock::shared()->setServiceAddresses(addresses());
}

QString ServiceAddresses::host()
{
    return QUrl(BundleSettings::serverPath()).host();
}

QList<QHostAddress> ServiceAddresses::addressesOf(const QString &host)
{
    const QString service = ServiceAddresses::host();
    if (host.isEmpty() || host.compare(service, Qt::CaseInsensitive) != 0)
        return {};
    // A host written as an address is its own single address; nothing is read from storage for it.
    if (const QHostAddress literal(service); !literal.isNull())
        return {literal};
    return Preferences::serviceAddresses(service);
}

void ServiceAddresses::refresh()
{
    const QString name = host();
    KillSwitchBlock::shared()->setServiceAddresses(addressesOf(name));
    // No look-up is made for an empty host or an address literal; the block already received their
    // addresses above.
    if (name.isEmpty() || !QHostAddress(name).isNull())
        return;
    HostResolver::shared()->lookUp(name, this, [this, name](const HostResolver::Answer &answer) {
        // Nothing found (e.g. behind the block): what was found before stays. The same
        // addresses in another order (a name served round-robin) change nothing, so that a
        // standing block is not raised again for them.
        if (answer.addresses.isEmpty() || name != host() || sameAddresses(answer.addresses, addressesOf(name)))
            return;
        Preferences::setServiceAddresses(name, answer.addresses);
        KillSwitchBlock::shared()->setServiceAddresses(answer.addresses);
        Q_EMIT addressesChanged();
    });
}
