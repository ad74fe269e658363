/*
 * Builds a ServerResponse from a decoded reply. textFor reads one key from a QVariantMap or
 * QVariantHash and gives text only when the stored value is a QString. from() asks for both
 * short_name and continent and makes a record only when both are text.
 */
#include "core/extensions/ServerResponse.h"

#include <QVariantHash>
#include <QVariantMap>

namespace {
std::optional<QString> textFor(const QVariant &representation, const QString &key)
{
    QVariant value;
    if (representation.typeId() == QMetaType::QVariantMap)
        value = representation.toMap().value(key);
    else if (representation.typeId() == QMetaType::QVariantHash)
        value = representation.toHash().value(key);
    else
        return std::nullopt;
    // A key that is absent yields an invalid QVariant, and a number stays a number, so either one
    // fails this test instead of turning into text.
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}
} // namespace

ServerResponse::ServerResponse(QString shortName, QString continent)
    : m_shortName(std::move(shortName))
    , m_continent(std::move(continent))
{
}

std::optional<ServerResponse> ServerResponse::from(const QNetworkReply *, const QVariant &representation)
{
    const auto shortName = textFor(representation, QStringLiteral("short_name"));
    const auto continent = textFor(representation, QStringLiteral("continent"));
    // If one field fails, the whole record is dropped, so from() never returns a server that is
    // only half filled in.
    if (!shortName || !continent)
        return std::nullopt;
    return ServerResponse(*shortName, *continent);
}
