#pragma once

#include "crash/CrashReport.h"

#include <QList>
#include <QString>

// The folder of reports that wait to be sent. Each check prints one line for every file it
// throws away, and never fails the start: a file that cannot be read or is no complete
// report is removed, as is a report the handler could not finish (".part").
class CrashReportStore
{
public:
    struct Pending {
        QString path;
        CrashReport report;
    };

    explicit CrashReportStore(QString folder);

    const QString &folder() const { return m_folder; }

    // Creates the folder (mode 0700) when it is missing; false when that fails.
    bool prepare() const;

    // Throws away unfinished and broken reports, then the oldest ones beyond `maxReports`,
    // and returns the rest, oldest first.
    QList<Pending> tidy(int maxReports) const;

    // Removes a report that was delivered.
    static bool remove(const QString &path);

private:
    QString m_folder;
};
