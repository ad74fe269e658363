// The keychain module's service, provided as the module is loaded (or, where a program links
// it in, as it starts): the Secret Service backend.
#include "platform/keychain/SecretServiceBackend.h"

namespace {
[[maybe_unused]] const bool provided = [] {
    KeychainBackend::provideDefault([] { return std::make_unique<SecretServiceBackend>(); });
    return true;
}();
} // namespace
