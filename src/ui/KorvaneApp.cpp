#include "ui/KorvaneApp.h"

#include "core/vpn/VPNHelper.h"
#include "platform/Console.h"
#include "platform/instance/SingleInstance.h"
#include "ui/AfterFirstPaint.h"
#include "ui/AppDelegate.h"
#include "ui/CheckForUpdatesView.h"
#include "ui/ContentView.h"
#include "ui/UpdaterSettingsView.h"
#include "ui/WindowZoomGuard.h"
#include "ui/kit/Alert.h"
#include "ui/kit/AssetCatalog.h"
#include "ui/kit/LightPalette.h"
#include "ui/kit/MainWindow.h"
#include "updater/StandardUpdaterController.h"
#include "updater/Updater.h"

#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QMenuBar>

QString KorvaneApp::applicationId()
{
    return QStringLiteral("io.korvane.Korvane");
}

int KorvaneApp::main()
{
    // Before anything else runs (the updater, the keychain, any window): a second copy would
    // reconnect, update and write the keychain beside this one.
    SingleInstance instance(applicationId());
    switch (instance.claim()) {
    case SingleInstance::Claim::first:
        break;
    case SingleInstance::Claim::handedOver:
        Console::printLine(QStringLiteral("Korvane is already running: its window is brought to the front."));
        return 0;
    case SingleInstance::Claim::unanswered:
        Console::printLine(QStringLiteral("Korvane is already running but did not answer: ") + instance.errorString());
        return 1;
    }
    // Part of the application object's tree, like everything else that lasts the whole run.
    KorvaneApp app(qApp);
    connect(&instance, &SingleInstance::activationRequested, &app, &KorvaneApp::bringToFront);
    app.appDelegate()->applicationWillFinishLaunching();
    app.body();
    QApplication::exec();
    return 0;
}

KorvaneApp::KorvaneApp(QObject *parent)
    : QObject(parent)
    , m_appDelegate(new AppDelegate(this))
    , m_updaterController(new StandardUpdaterController(false, this))
{
    // Started at once; its first automatic check waits for the content window's first frame
    // (body()), so that nothing of the updater runs before it, nor shows before it.
    m_updaterController->updater().setScheduledChecksHeld(true);
    // The updater's windows are light like the application's, whatever the desktop's scheme.
    m_updaterController->setWindowPalette(Style::lightPalette());
    m_updaterController->startUpdater();
    WindowZoomGuard::install();
}

KorvaneApp::~KorvaneApp()
{
    delete m_updaterSettings;
    delete m_contentWindow;
}

void KorvaneApp::body()
{
    m_contentWindow = new QMainWindow;
    m_contentWindow->setObjectName(QStringLiteral("contentWindow"));
    m_contentWindow->setWindowTitle(QStringLiteral("Korvane"));
    m_contentWindow->setCentralWidget(new ContentView);
    MainWindow::set(m_contentWindow);
    buildMenus();
    m_contentWindow->show();
    AfterFirstPaint::run(m_contentWindow, [updater = QPointer<Updater>(&m_updaterController->updater())] {
        // The window icon follows the first frame: its sizes are decoded and handed to the
        // display server with the window, which would hold the frame back.
        if (const QIcon icon = AssetCatalog::applicationIcon(); !icon.isNull())
            QApplication::setWindowIcon(icon);
        if (updater)
            updater->setScheduledChecksHeld(false);
        // NetworkManager has no on-demand connection of its own: the application brings back a
        // tunnel that ended while it did not run.
        VPNHelper::shared().resumeOnDemand();
    });
}

ContentView *KorvaneApp::contentView() const
{
    return m_contentWindow ? qobject_cast<ContentView *>(m_contentWindow->centralWidget()) : nullptr;
}

void KorvaneApp::buildMenus()
{
    QMenuBar *bar = m_contentWindow->menuBar();

    // File: no "New" item, so no second content window can be opened.
    QMenu *file = bar->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("fileMenu"));
    QAction *quit = file->addAction(QStringLiteral("&Quit"), qApp, &QApplication::quit);
    quit->setObjectName(QStringLiteral("quitAction"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setMenuRole(QAction::QuitRole);

    QMenu *help = bar->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("helpMenu"));
    QAction *about = help->addAction(QStringLiteral("About Korvane"), this, [this] {
        Alert::present(contentView(), QStringLiteral("About Korvane"),
                       QStringLiteral("Version ") + QApplication::applicationVersion(),
                       {{QStringLiteral("OK")}});
    });
    about->setObjectName(QStringLiteral("aboutAction"));
    about->setMenuRole(QAction::AboutRole);
    help->addAction(new CheckForUpdatesView(&m_updaterController->updater(), help));
    QAction *settings = help->addAction(QStringLiteral("Update Settings\u2026"), this, &KorvaneApp::showUpdaterSettings);
    settings->setObjectName(QStringLiteral("updateSettingsAction"));
}

UpdaterSettingsView *KorvaneApp::updaterSettingsView() const
{
    return m_updaterSettings;
}

void KorvaneApp::bringToFront(const QString &activationToken)
{
    if (!m_contentWindow)
        return;
    // Wayland compositors focus a window only with a token of a launch the user made.
    if (!activationToken.isEmpty())
        qputenv("XDG_ACTIVATION_TOKEN", activationToken.toLatin1());
    m_contentWindow->setWindowState(m_contentWindow->windowState() & ~Qt::WindowMinimized);
    m_contentWindow->show();
    m_contentWindow->raise();
    m_contentWindow->activateWindow();
}

void KorvaneApp::showUpdaterSettings()
{
    if (!m_updaterSettings)
        m_updaterSettings = new UpdaterSettingsView(&m_updaterController->updater());
    m_updaterSettings->show();
    m_updaterSettings->raise();
    m_updaterSettings->activateWindow();
}
