/*
 * Turns a finished reply into a reason for failure, or into no value when it succeeded, checking
 * in the order the header gives.
 */
#include "updater/TransferFailure.h"

#include <QNetworkReply>

std::optional<QString> transferFailure(const QNetworkReply &reply)
{
    // Checked first: the refused redirect's own status (3xx) is on the reply.
    if (reply.error() == QNetworkReply::InsecureRedirectError)
        return QStringLiteral("the server redirected it to another address");
    // The status is 0 when no HTTP response arrived, for example when the connection failed.
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // For example, 404 gives "the server answered with HTTP 404".
    if (status != 0 && (status < 200 || status > 299))
        return QStringLiteral("the server answered with HTTP %1").arg(status);
    // Success needs both no error and a real status; no error without a status still falls through
    // to the error text.
    if (reply.error() == QNetworkReply::NoError && status != 0)
        return std::nullopt;
    QString reason = reply.errorString();
    // Trailing full stops are dropped, so the caller's closing "." is not doubled.
    while (reason.endsWith(QLatin1Char('.')))
        reason.chop(1);
    return reason;
}
