/*
 * Records the path, whether the file opened and its bytes, then calls `done` with `answer` from
 * the event loop, never inside install().
 */
#include "FakePackageInstaller.h"

#include <QFile>
#include <QMetaObject>

void FakePackageInstaller::install(const QString &packagePath, std::function<void(const InstallResult &)> done)
{
    Call call{packagePath};
    QFile file(packagePath);
    call.existed = file.open(QIODevice::ReadOnly);
    if (call.existed)
        call.content = file.readAll();
    calls.append(call);
    QMetaObject::invokeMethod(
        this, [this, done = std::move(done)] { done(answer); }, Qt::QueuedConnection);
}
