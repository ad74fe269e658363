/*
 * Removes the six account keys, one by one, from the default Preferences keychain.
 */
#include "support/EraseStoredAccount.h"

#include "core/store/Preferences.h"

void eraseStoredAccount()
{
    for (const char *key : {"token", "email", "password", "server", "vpnUsername", "vpnPassword"})
        Preferences::defaultKeychain().remove(QString::fromLatin1(key), true);
}
