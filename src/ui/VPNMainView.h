#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class Alert;
class ContentViewModel;
class KorvaneController;
class MapView;
class MenuButton;
class QLabel;
class QMenu;
class Sheet;
class StatusBlock;
class VPNRegionsView;

// The main screen: the plan line and the account menu on top, the connection button with its
// caption and the region list in a 300-wide column, and the map beside them while compact
// view is off. It owns the screen's KorvaneController and hands it to everything on it and
// over it (the region list, the map and the redeem-code, settings and pricing sheets).
//
// The stored account is checked whenever it may have changed (a change of the stored
// credentials, any change the controller publishes, every showing), in a queued call, never
// while painting: without a token or an e-mail the screen shows "Needs login" and logs out.
class VPNMainView : public QWidget
{
    Q_OBJECT
public:
    explicit VPNMainView(ContentViewModel *vm, QWidget *parent = nullptr);
    // The controller is made by the view: tests can hand in a subclass of their own. The
    // view takes ownership of it.
    VPNMainView(ContentViewModel *vm, KorvaneController *ctrl, QWidget *parent = nullptr);
    ~VPNMainView() override;

    KorvaneController *controller() const { return m_ctrl; }

    // Sizes the main window for the layout: 300 x 600 in compact view, else 800 x 600,
    // keeping its lower-left corner; nothing without a main window.
    static void resizeMainWindow(bool compact);

    // Clears the stored credentials, stops the tunnel and returns to the log-in screen; the
    // VPN profile stays.
    void forcedLogout();
    // The same at the user's request, and the VPN profile is removed (not waited for).
    void logOut();
    // Opens a new support e-mail in the user's mail program.
    void openSupportMail();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private Q_SLOTS:
    void scheduleCredentialsCheck();

private:
    void build();
    void checkCredentials();
    void setAccountLabel(const QString &label);
    void applyCompactView(bool compact);
    // The account menu's icons: the desktop's, or ours in the menu's text colour.
    void updateMenuIcons();
    void presentSheet(QPointer<Sheet> &sheet, bool shown, const char *name, const QString &title,
                      QWidget *(*makeContent)(KorvaneController *), bool (KorvaneController::*flag)() const,
                      void (KorvaneController::*setFlag)(bool));
    void presentAlert(bool shown);

    ContentViewModel *m_vm;
    KorvaneController *m_ctrl;

    QLabel *m_needsLogin = nullptr;
    QLabel *m_planLabel = nullptr;
    QWidget *m_planLine = nullptr;
    MenuButton *m_accountButton = nullptr;
    QMenu *m_accountMenu = nullptr;
    StatusBlock *m_statusBlock = nullptr;
    VPNRegionsView *m_regions = nullptr;
    QWidget *m_mainPanel = nullptr;
    QPointer<MapView> m_map;

    QPointer<Sheet> m_redeemSheet;
    QPointer<Sheet> m_settingsSheet;
    QPointer<Sheet> m_pricingSheet;
    QPointer<Alert> m_alert;
    bool m_alertShown = false;

    // The stored e-mail as of the last check; empty when none is stored.
    QString m_email;
    bool m_checkQueued = false;
    bool m_loggedOut = false;
};
