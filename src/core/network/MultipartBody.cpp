/*
 * Builds the multipart/form-data POST bodies: fromForm and fromData each add their fields through
 * appendField and then call close, which writes the final delimiter. Both helpers append to the
 * caller's byte array, so close must come last.
 */
#include "core/network/MultipartBody.h"

QString MultipartBody::boundary()
{
    return QStringLiteral("--------------------------619808205185333631612156");
}

// Each field starts with CR LF before its delimiter, so the body begins with an empty preamble
// line. The value bytes are copied as they are.
void MultipartBody::appendField(QByteArray &body, const QString &key, const QByteArray &value)
{
    body += "\r\n--";
    body += boundary().toUtf8();
    body += "\r\nContent-Disposition: form-data; name=\"";
    body += key.toUtf8();
    body += "\"\r\n\r\n";
    body += value;
}

void MultipartBody::close(QByteArray &body)
{
    body += "\r\n--";
    body += boundary().toUtf8();
    body += "--\r\n";
}

QByteArray MultipartBody::fromForm(const QHash<QString, QString> &form)
{
    QByteArray body;
    for (auto it = form.constBegin(); it != form.constEnd(); ++it)
        appendField(body, it.key(), it.value().toUtf8());
    close(body);
    return body;
}

QByteArray MultipartBody::fromData(const QString &key, const QByteArray &data)
{
    QByteArray body;
    appendField(body, key, data.toBase64());
    close(body);
    return body;
}
