#include "core/store/CredentialsNotifier.h"

CredentialsNotifier &CredentialsNotifier::shared()
{
    // Never destroyed: receivers may still disconnect from it while the process exits.
    static auto *notifier = new CredentialsNotifier;
    return *notifier;
}

void CredentialsNotifier::notifyChanged()
{
    Q_EMIT changed();
}
