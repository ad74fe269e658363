#pragma once

#include <QString>

// Writes a bundle settings file at `path` whose service API is `serverPath` (ServerPath,
// "http://host:port/api/") and loads it; false when it cannot be written or read.
bool loadServiceBundle(const QString &path, const QString &serverPath);
