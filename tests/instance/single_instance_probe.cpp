// A small program around SingleInstance, run by tst_singleinstance as separate processes:
//   single_instance_probe APPLICATION-ID
// prints one line on how its claim went ("first bus", "first socket", "handed-over" or
// "unanswered: REASON") and, when first, one line "activated [TOKEN]" for each activation
// asked of it; it ends when its standard input closes. Exit status: 0, or 1 when unanswered.
#include "platform/instance/SingleInstance.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

namespace {
void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    if (argc != 2)
        return 2;
    SingleInstance instance(QString::fromLatin1(argv[1]));
    switch (instance.claim()) {
    case SingleInstance::Claim::handedOver:
        say(QStringLiteral("handed-over"));
        return 0;
    case SingleInstance::Claim::unanswered:
        say(QStringLiteral("unanswered: ") + instance.errorString());
        return 1;
    case SingleInstance::Claim::first:
        break;
    }
    say(instance.means() == SingleInstance::Means::sessionBus ? QStringLiteral("first bus") : QStringLiteral("first socket"));
    QObject::connect(&instance, &SingleInstance::activationRequested,
                     [](const QString &token) { say((QStringLiteral("activated ") + token).trimmed()); });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            QCoreApplication::quit();
    });
    return QCoreApplication::exec();
}
