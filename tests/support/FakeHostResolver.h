#pragma once

#include "platform/vpn/HostResolver.h"

#include <QMap>
#include <QStringList>

// Answers look-ups from a table the test fills; a name not in it is not found. Answers arrive
// on the main loop, after the call returns, as the system's would.
class FakeHostResolver final : public HostResolver
{
    Q_OBJECT
public:
    using HostResolver::HostResolver;

    // Installs a new fake as the shared resolver and returns it (owned by the process).
    static FakeHostResolver *install();

    void lookUp(const QString &name, QObject *context, Callback done) override;

    // `name` resolves to `addresses` (none: it is no longer found).
    void setAddresses(const QString &name, const QStringList &addresses);

    QMap<QString, QStringList> table;
    // What every name missing from the table resolves to (empty: such names are not found).
    QStringList otherNames;
    // Every name looked up, in order.
    QStringList lookups;
};
