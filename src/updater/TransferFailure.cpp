#include "updater/TransferFailure.h"

#include <QNetworkReply>

std::optional<QString> transferFailure(const QNetworkReply &reply)
{
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 0 && (status < 200 || status > 299))
        return QStringLiteral("the server answered with HTTP %1").arg(status);
    if (reply.error() == QNetworkReply::NoError && status != 0)
        return std::nullopt;
    QString reason = reply.errorString();
    while (reason.endsWith(QLatin1Char('.')))
        reason.chop(1);
    return reason;
}
