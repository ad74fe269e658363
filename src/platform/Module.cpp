/*
 * Finds and loads the application's module shared objects. filePath() builds the module file path
 * from the running binary's resolved folder, worked out once. load() opens each name at most once
 * under a mutex and caches the outcome, success or failure with its reason. Later calls return
 * that cached outcome. The handle is never kept, so a loaded module stays for the process's life.
 */
#include "platform/Module.h"

#include "platform/Console.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <dlfcn.h>

#include <mutex>

QString Module::filePath(const QString &name)
{
    // The folder of the binary itself, symbolic links resolved.
    static const QString folder =
        QDir::cleanPath(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath() + QStringLiteral("/" KORVANE_MODULE_PATH));
    return folder + QStringLiteral("/korvane-") + name + QStringLiteral(".so");
}

std::optional<QString> Module::load(const QString &name)
{
    static std::mutex mutex;
    static QHash<QString, std::optional<QString>> outcomes;
    const std::lock_guard lock(mutex);
    // A repeated name returns the cached outcome, including a failure, without trying again.
    if (const auto known = outcomes.constFind(name); known != outcomes.constEnd())
        return *known;
    std::optional<QString> outcome;
    // It stays loaded for the rest of the process.
    const QString path = filePath(name);
    // RTLD_NOW resolves every symbol now, so a missing one fails here rather than at a later call.
    if (!dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL)) {
        const char *reason = dlerror();
        // When dlerror() gives no text, the path stands in for the reason.
        outcome = QStringLiteral("The %1 module could not be loaded: %2").arg(name, reason ? QString::fromLocal8Bit(reason) : path);
        Console::printLine(*outcome);
    }
    outcomes.insert(name, outcome);
    return outcome;
}
