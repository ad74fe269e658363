/*
 * Sets the Qt application's name, organisation, version and desktop file id, then returns
 * KorvaneApp::main()'s result as the exit code.
 */
#include "ui/KorvaneApp.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvane"));
    QApplication::setOrganizationName(QStringLiteral("korvane"));
    QApplication::setApplicationVersion(QStringLiteral(KORVANE_VERSION));
    QApplication::setDesktopFileName(KorvaneApp::applicationId());
    return KorvaneApp::main();
}
