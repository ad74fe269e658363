#pragma once

#include <QString>
#include <QVariant>

#include <optional>

class QNetworkReply;

// A server's short name and continent as a reply describes them.
class ServerResponse
{
public:
    // The record for a representation holding text under both "short_name" and "continent"
    // (a QVariantMap or QVariantHash, e.g. decoded from JSON); no record when either is
    // missing or not text, or when the representation is no map at all. `response` is not read.
    static std::optional<ServerResponse> from(const QNetworkReply *response, const QVariant &representation);

    const QString &shortName() const { return m_shortName; }
    const QString &continent() const { return m_continent; }

    bool operator==(const ServerResponse &) const = default;

private:
    ServerResponse(QString shortName, QString continent);

    QString m_shortName;
    QString m_continent;
};
