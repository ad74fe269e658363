#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

// The multipart/form-data bodies of the service API's POST requests.
//
// Each field is: CR LF, "--" + boundary, CR LF, Content-Disposition: form-data;
// name="<key>", CR LF CR LF, then the value; the body closes with CR LF,
// "--" + boundary + "--", CR LF. Parts carry no content type or file name, keys and
// values go in unescaped (UTF-8), and the fields follow the hash's iteration order.
class MultipartBody
{
public:
    MultipartBody() = delete;

    // The fixed boundary: 26 hyphens and 24 digits, the same for every request.
    static QString boundary();

    static QByteArray fromForm(const QHash<QString, QString> &form);
    // One part named `key` whose content is the Base64 text of `data` (padded, no line breaks).
    static QByteArray fromData(const QString &key, const QByteArray &data);

private:
    static void appendField(QByteArray &body, const QString &key, const QByteArray &value);
    static void close(QByteArray &body);
};
