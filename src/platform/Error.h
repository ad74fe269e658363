#pragma once

#include <QString>

// A failure carried as a value: a domain, a code and a readable description.
// Every layer reports through this type; nothing throws across components.
struct Error {
    QString domain;
    qint64 code = 0;
    QString description;

    // The readable text shown or printed for this error. An error made without a
    // description reads like the platform's generic one, naming domain and code.
    QString localizedDescription() const
    {
        if (!description.isEmpty())
            return description;
        return QStringLiteral("The operation couldn\u2019t be completed. (%1 error %2.)").arg(domain).arg(code);
    }

    // The form printed where a diagnostic shows the whole error value.
    QString debugDescription() const
    {
        return QStringLiteral("Error Domain=%1 Code=%2 \"%3\"").arg(domain).arg(code).arg(localizedDescription());
    }

    bool operator==(const Error &) const = default;
};
