// Runs load, save and remove at once on a NetworkManagerVPNManager, then a start, and prints
// one line per result; tst_networkmanagerabsent runs it against system buses without a
// working NetworkManager (the system bus connection is fixed for the life of a process).
#include "platform/Console.h"
#include "platform/vpn/NetworkManagerVPNManager.h"

#include <QCoreApplication>
#include <QTimer>

namespace {
QString describe(const std::optional<Error> &error)
{
    if (!error)
        return QStringLiteral("ok");
    return QStringLiteral("error %1 %2 %3").arg(error->domain).arg(error->code).arg(error->description);
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    NetworkManagerVPNManager manager;
    int pending = 3;
    const auto report = [&](const QString &operation) {
        return [&, operation](std::optional<Error> error) {
            Console::printLine(operation + QStringLiteral(": ") + describe(error));
            if (--pending > 0)
                return;
            Console::printLine(QStringLiteral("status: %1").arg(static_cast<int>(manager.connection()->status())));
            Console::printLine(QStringLiteral("start: ") + describe(manager.connection()->startVPNTunnel()));
            manager.connection()->stopVPNTunnel();
            // Let cancelled calls wind down before leaving.
            QTimer::singleShot(200, &app, &QCoreApplication::quit);
        };
    };
    manager.loadFromPreferences(report(QStringLiteral("load")));
    manager.saveToPreferences(report(QStringLiteral("save")));
    manager.removeFromPreferences(report(QStringLiteral("remove")));
    return app.exec();
}
