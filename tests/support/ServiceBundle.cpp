/*
 * Writes an INI holding only [Service] ServerPath, truncating any earlier file, then returns
 * whatever BundleSettings::load makes of it.
 */
#include "support/ServiceBundle.h"

#include "core/network/BundleSettings.h"

#include <QFile>

bool loadServiceBundle(const QString &path, const QString &serverPath)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write("[Service]\nServerPath=" + serverPath.toUtf8() + "\n");
    file.close();
    return BundleSettings::load(path);
}
