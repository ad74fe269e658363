#pragma once

#include "platform/Error.h"

#include <QString>

// Errors of the system VPN manager, numbered like the familiar VPN error codes.
namespace NEVPNError {

inline QString domain() { return QStringLiteral("NEVPNErrorDomain"); }

enum Code : int {
    configurationInvalid = 1,          // no usable profile (e.g. none saved)
    configurationDisabled = 2,
    connectionFailed = 3,              // the tunnel could not be started
    configurationStale = 4,
    configurationReadWriteFailed = 5,  // the network service could not be reached or refused the change
    configurationUnknown = 6,
};

inline Error make(Code code, const QString &description) { return Error{domain(), code, description}; }

} // namespace NEVPNError
