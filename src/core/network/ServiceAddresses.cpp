#include "core/network/ServiceAddresses.h"

#include "core/network/BundleSettings.h"
#include "core/store/Preferences.h"
#include "platform/vpn/HostResolver.h"
#include "platform/vpn/KillSwitchBlock.h"

#include <QUrl>

ServiceAddresses &ServiceAddresses::shared()
{
    static ServiceAddresses addresses;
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
    if (const QHostAddress literal(service); !literal.isNull())
        return {literal};
    return Preferences::serviceAddresses(service);
}

void ServiceAddresses::refresh()
{
    const QString name = host();
    KillSwitchBlock::shared()->setServiceAddresses(addressesOf(name));
    if (name.isEmpty() || !QHostAddress(name).isNull())
        return;
    HostResolver::shared()->lookUp(name, this, [this, name](const HostResolver::Answer &answer) {
        // Nothing found (e.g. behind the block): what was found before stays.
        if (answer.addresses.isEmpty() || name != host() || answer.addresses == addressesOf(name))
            return;
        Preferences::setServiceAddresses(name, answer.addresses);
        KillSwitchBlock::shared()->setServiceAddresses(answer.addresses);
        Q_EMIT addressesChanged();
    });
}
