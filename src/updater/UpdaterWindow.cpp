/*
 * Constructs the updater's base dialog with its fixed window flags and title.
 */
#include "updater/UpdaterWindow.h"

UpdaterWindow::UpdaterWindow(QWidget *parent)
    : QDialog(parent, windowFlags)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Software Update"));
}
