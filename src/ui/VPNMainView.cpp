/*
 * Assembles the main screen and drives it from its controller. build() lays out the widgets and
 * ties controller properties (the plan, the three sheet flags, the alert flag) and the stored
 * compact-view setting to handlers through observe. Sheets and the alert open and close only by
 * following the controller's flags: closing a sheet from its own button flips the flag, and the
 * flag change then removes the sheet. Credential checks pass through scheduleCredentialsCheck,
 * which queues at most one checkCredentials call at a time. A missing token or e-mail leads to
 * forcedLogout, and once either logout has run, m_loggedOut stops any further checks.
 */
#include "ui/VPNMainView.h"

#include "core/controllers/KorvaneController.h"
#include "core/controllers/Observe.h"
#include "core/network/BundleSettings.h"
#include "core/store/CredentialsNotifier.h"
#include "core/store/Preferences.h"
#include "core/vpn/VPNHelper.h"
#include "ui/ContentViewModel.h"
#include "ui/PricingView.h"
#include "ui/RedeemCodeView.h"
#include "ui/SettingsView.h"
#include "ui/StatusBlock.h"
#include "ui/SupportMail.h"
#include "ui/VPNRegionsView.h"
#include "ui/kit/Alert.h"
#include "ui/kit/AssetCatalog.h"
#include "ui/kit/LightPalette.h"
#include "ui/kit/MainWindow.h"
#include "ui/kit/MenuButton.h"
#include "ui/kit/PlainText.h"
#include "ui/kit/Sheet.h"
#include "ui/kit/ViewTree.h"
#include "ui/map/MapView.h"

#include <QDesktopServices>
#include <QLabel>
#include <QMenu>
#include <QMetaMethod>
#include <QShowEvent>
#include <QUrl>
#include <QVBoxLayout>

using namespace ViewTree;

namespace {

// This is the account label before the first check and whenever no e-mail is stored.
const QString kUndefined = QStringLiteral("UNDEFINED");
// The widest the account menu's label gets, so that the menu fits the compact layout's
// 300-wide top bar; a longer e-mail is shortened in its middle.
constexpr int kAccountLabelWidth = 200;

} // namespace

// This constructor delegates with a fresh controller; the other constructor reparents the
// controller to the view, so the view owns it either way.
VPNMainView::VPNMainView(ContentViewModel *vm, QWidget *parent)
    : VPNMainView(vm, new KorvaneController, parent)
{
}

VPNMainView::VPNMainView(ContentViewModel *vm, KorvaneController *ctrl, QWidget *parent)
    : QWidget(parent)
    , m_vm(vm)
    , m_ctrl(ctrl)
{
    setObjectName(QStringLiteral("mainView"));
    // Light whatever colour scheme the desktop uses, like the log-in screen.
    Style::keepLight(this);
    setAutoFillBackground(true);
    // Parenting the controller to the view ties the controller's lifetime to the view's; this is
    // how a controller handed in by a caller becomes owned.
    m_ctrl->setParent(this);
    build();

    // Every change the controller publishes may follow a change of the stored account (the
    // session reset, a redemption without a stored e-mail): check it again, as a redraw would.
    const QMetaObject *meta = m_ctrl->metaObject();
    // The slot is found by its signature string, so renaming scheduleCredentialsCheck means
    // changing this string too; otherwise indexOfSlot yields -1 and none of the connections below
    // are made.
    const QMetaMethod recheck = metaObject()->method(metaObject()->indexOfSlot("scheduleCredentialsCheck()"));
    // Starting at methodOffset scans only the methods declared by the controller's most-derived
    // class, not those it inherits.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        // Any signal whose name ends in "Changed", such as subscriptionChanged or
        // showRedeemChanged, triggers a check, so a new signal of that kind is covered without
        // touching this code.
        if (method.methodType() == QMetaMethod::Signal && method.name().endsWith("Changed"))
            connect(m_ctrl, method, this, recheck);
    }
    connect(&CredentialsNotifier::shared(), &CredentialsNotifier::changed, this,
            &VPNMainView::scheduleCredentialsCheck);
}

// Deleting through data() is harmless when a QPointer has already gone null because its sheet was
// destroyed earlier.
VPNMainView::~VPNMainView()
{
    // Sheets and the alert belong to the window; they leave with the screen that made them.
    for (QPointer<Sheet> *sheet : {&m_redeemSheet, &m_settingsSheet, &m_pricingSheet})
        delete sheet->data();
    if (m_alert) {
        // The alert is disconnected first, so no signal it emits while being destroyed reaches
        // this view.
        m_alert->disconnect();
        delete m_alert.data();
    }
}

void VPNMainView::build()
{
    // This label is shown by checkCredentials only when the token or the e-mail is missing.
    m_needsLogin = named(text(QStringLiteral("Needs login")), "needsLogin");
    m_needsLogin->hide();

    // Top bar: the plan line (full layout only), then the account menu at the trailing end.
    m_planLabel = named(text(QString(), Style::systemFont(18, QFont::Normal, true)), "planLabel");
    // The padded wrapper, not the label, is what applyCompactView hides in compact view.
    m_planLine = padding(m_planLabel, Insets::onlyLeading(60));

    // The menu's arrow follows the e-mail on its line, as on a menu button.
    m_accountButton = named(new MenuButton, "accountMenuButton");
    m_accountButton->setIcon(AssetCatalog::symbol(QStringLiteral("person.crop.circle.fill"), Style::blue()));
    m_accountButton->setIconSize(QSize(20, 20));
    // The placeholder stays until a check finds a stored e-mail.
    setAccountLabel(kUndefined);
    m_accountButton->setAccessibleName(QStringLiteral("Account"));

    m_accountMenu = named(new QMenu(m_accountButton), "accountMenu");
    struct Item {
        const char *objectName;
        QString text;
        QString symbol;
        std::function<void()> action;
    };
    // Most items only toggle a controller flag; the observe handlers further down present or
    // remove the matching sheet.
    const QList<Item> items{
        {"menuRedeemCode", QStringLiteral("Redeem Code"), QStringLiteral("rectangle.and.pencil.and.ellipsis.rtl"),
         [this] {
             // The controller's code is cleared on every click, whether this toggle opens the
             // redeem sheet or closes it.
             m_ctrl->setCode(QString());
             m_ctrl->setShowRedeem(!m_ctrl->showRedeem());
         }},
        {"menuSettings", QStringLiteral("Settings"), QStringLiteral("gearshape"),
         [this] { m_ctrl->setShowSettings(!m_ctrl->showSettings()); }},
        {"menuPricing", QStringLiteral("Pricing"), QStringLiteral("cart"),
         [this] { m_ctrl->setShowPricing(!m_ctrl->showPricing()); }},
        {"menuCustomerSupport", QStringLiteral("Customer support"), QStringLiteral("envelope"),
         [this] { openSupportMail(); }},
        {"menuLogOut", QStringLiteral("Log out"), QStringLiteral("rectangle.portrait.and.arrow.right"),
         [this] { logOut(); }},
    };
    for (const Item &item : items) {
        QAction *action = m_accountMenu->addAction(item.text);
        action->setObjectName(QString::fromLatin1(item.objectName));
        // The symbol name is kept on the action so updateMenuIcons can rebuild the icon whenever
        // the menu's palette changes.
        action->setProperty("symbol", item.symbol);
        connect(action, &QAction::triggered, this, item.action);
    }
    // The menu is a window of its own and follows the desktop, its icons too.
    updateMenuIcons();
    // The filter routes the menu's palette changes to eventFilter.
    m_accountMenu->installEventFilter(this);
    m_accountButton->setMenu(m_accountMenu);

    QWidget *topBar = named(hstack({
        Child(m_planLine),
        Child::spacer(),
        Child(padding(m_accountButton, Insets::onlyTrailing(20))),
    }), "topBar");

    // Left column, 300 wide: the connection button between two flexible spaces, then the
    // region list, which takes most of the height.
    m_statusBlock = new StatusBlock(m_ctrl);
    m_regions = new VPNRegionsView(m_ctrl);
    auto *column = named(new QWidget, "leftColumn");
    column->setFixedWidth(300);
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(Style::defaultSpacing);
    // Spare height is split 1:1:6 between the two stretches and the region list. For example, 800
    // spare pixels become 100 above the status block, 100 below it and 600 for the list.
    columnLayout->addStretch(1);
    columnLayout->addWidget(m_statusBlock);
    columnLayout->addStretch(1);
    columnLayout->addWidget(m_regions, 6);

    m_mainPanel = named(new QWidget, "mainPanel");
    auto *panelLayout = new QHBoxLayout(m_mainPanel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->setSpacing(0);
    // Only the column is added here; applyCompactView appends the map to its right when compact
    // view is off.
    panelLayout->addWidget(column);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_needsLogin, 0, Qt::AlignHCenter);
    layout->addSpacing(Style::defaultSpacing);
    layout->addWidget(topBar);
    layout->addWidget(m_mainPanel, 1);

    observe(m_ctrl, &KorvaneController::subscription, &KorvaneController::subscriptionChanged, this,
            [this](const QString &plan) { m_planLabel->setText(plan); });

    // The compact-view setting adds or drops the map through applyCompactView.
    StoredSetting &compact = Preferences::compactViewBinding();
    observe(&compact, &StoredSetting::value, &StoredSetting::valueChanged, this,
            [this](const QVariant &) { applyCompactView(Preferences::compactViewBinding().boolValue()); });

    // Each sheet flag calls presentSheet with that sheet's slot, name, title, content factory and
    // the getter and setter of its own flag.
    observe(m_ctrl, &KorvaneController::showRedeem, &KorvaneController::showRedeemChanged, this, [this](bool shown) {
        presentSheet(m_redeemSheet, shown, "redeemSheet", QStringLiteral("Redeem Code"),
                     [](KorvaneController *c) -> QWidget * { return new RedeemCodeView(c); },
                     &KorvaneController::showRedeem, &KorvaneController::setShowRedeem);
    });
    observe(m_ctrl, &KorvaneController::showSettings, &KorvaneController::showSettingsChanged, this, [this](bool shown) {
        presentSheet(m_settingsSheet, shown, "settingsSheet", QStringLiteral("Settings"),
                     [](KorvaneController *c) -> QWidget * { return new SettingsView(c); },
                     &KorvaneController::showSettings, &KorvaneController::setShowSettings);
    });
    observe(m_ctrl, &KorvaneController::showPricing, &KorvaneController::showPricingChanged, this, [this](bool shown) {
        presentSheet(m_pricingSheet, shown, "pricingSheet", QStringLiteral("Pricing"),
                     [](KorvaneController *c) -> QWidget * { return new PricingView(c); },
                     &KorvaneController::showPricing, &KorvaneController::setShowPricing);
    });
    observe(m_ctrl, &KorvaneController::showAlert, &KorvaneController::showAlertChanged, this,
            [this](bool shown) { presentAlert(shown); });
}

void VPNMainView::updateMenuIcons()
{
    // The menu's own text colour is used, so the icons match the menu rather than this view's
    // light palette.
    const QColor text = m_accountMenu->palette().color(QPalette::Text);
    for (QAction *action : m_accountMenu->actions())
        action->setIcon(AssetCatalog::desktopSymbol(action->property("symbol").toString(), text));
}

bool VPNMainView::eventFilter(QObject *watched, QEvent *event)
{
    // A new desktop colour scheme reaches the menu as a palette change.
    if (watched == m_accountMenu && event->type() == QEvent::PaletteChange)
        updateMenuIcons();
    // The filter never consumes an event; the menu still receives the palette change.
    return QWidget::eventFilter(watched, event);
}

void VPNMainView::applyCompactView(bool compact)
{
    m_planLine->setVisible(!compact);
    // Compact view destroys the map rather than hiding it, and leaving compact view builds a fresh
    // one with stretch 1. Because m_map goes null on deletion, repeated calls with the same value
    // do nothing.
    if (compact && m_map) {
        delete m_map.data();
    } else if (!compact && !m_map) {
        m_map = named(new MapView(m_ctrl, m_mainPanel), "map");
        // The cast holds because build() gave m_mainPanel a QHBoxLayout.
        static_cast<QHBoxLayout *>(m_mainPanel->layout())->addWidget(m_map, 1);
    }
}

void VPNMainView::presentSheet(QPointer<Sheet> &sheet, bool shown, const char *name, const QString &title,
                               QWidget *(*makeContent)(KorvaneController *),
                               bool (KorvaneController::*flag)() const, void (KorvaneController::*setFlag)(bool))
{
    if (shown && !sheet) {
        // The sheet is parented to the view. If the sheet is destroyed elsewhere, the QPointer
        // clears itself, and the next true flag builds a new sheet.
        sheet = new Sheet(makeContent(m_ctrl), this);
        sheet->setObjectName(QString::fromLatin1(name));
        // Where sheets are windows of their own, the title bar names the sheet.
        sheet->setWindowTitle(title);
        KorvaneController *ctrl = m_ctrl;
        // Dismissal inverts the flag instead of setting it false; while the sheet is shown the
        // flag is true, so this turns it false, and the observer then calls back here to remove
        // the sheet. The lambda captures the controller, not the view.
        connect(sheet, &Sheet::dismissRequested, ctrl, [ctrl, flag, setFlag] { (ctrl->*setFlag)(!(ctrl->*flag)()); });
        sheet->open();
    } else if (!shown && sheet) {
        // The sheet may be the sender of this change (its own close button): free it later.
        Sheet *leaving = sheet;
        // The slot is cleared before hiding, so a re-entrant call made during hide() already finds
        // no sheet.
        sheet = nullptr;
        leaving->hide();
        leaving->deleteLater();
    }
}

void VPNMainView::presentAlert(bool shown)
{
    if (shown && !m_alertShown) {
        m_alertShown = true;
        // The completion callback may run after the view is gone, so it holds a guarded pointer
        // and returns if the view was destroyed.
        QPointer<VPNMainView> self(this);
        m_alert = Alert::present(this, m_ctrl->redeemAlertMessage(), QString(),
                                 {{QStringLiteral("OK"), Alert::Role::normal, {}}}, [self] {
                                     if (!self)
                                         return;
                                     self->m_alertShown = false;
                                     self->m_alert = nullptr;
                                     // The flag is cleared only if still set. The resulting
                                     // presentAlert(false) then finds m_alertShown false and does
                                     // nothing.
                                     if (self->m_ctrl->showAlert())
                                         self->m_ctrl->setShowAlert(false);
                                 });
    } else if (!shown && m_alertShown) {
        m_alertShown = false;
        if (Alert *alert = m_alert.data()) {
            m_alert = nullptr;
            alert->disconnect();
            // The alert is disconnected before done(0) closes it, so its signals reach no one
            // during the close.
            alert->done(0);
        }
    }
}

void VPNMainView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A spontaneous show, such as the window returning from being minimised, neither resizes the
    // window nor calls viewDidLoad again.
    if (!event->spontaneous()) {
        resizeMainWindow(Preferences::compactViewBinding().boolValue());
        m_ctrl->viewDidLoad();
    }
    // Every show schedules a check, including spontaneous ones, because checkCredentials ignores
    // calls while the screen is hidden.
    scheduleCredentialsCheck();
}

void VPNMainView::scheduleCredentialsCheck()
{
    // Calls are coalesced: for example, three Changed signals emitted in one pass queue a single
    // check.
    if (m_checkQueued || m_loggedOut)
        return;
    m_checkQueued = true;
    QMetaObject::invokeMethod(this, &VPNMainView::checkCredentials, Qt::QueuedConnection);
}

void VPNMainView::checkCredentials()
{
    // The flag is cleared first, so a change that happens during this check can queue another one.
    m_checkQueued = false;
    // Only a shown screen reacts; showing it checks again.
    if (m_loggedOut || !isVisible())
        return;
    const std::optional<QString> token = Preferences::token();
    const std::optional<QString> email = Preferences::email();
    // The e-mail is kept for openSupportMail, which reports "Unknown" when it is empty.
    m_email = email.value_or(QString());
    setAccountLabel(email ? *email : kUndefined);
    // Both the token and the e-mail must be stored; either one missing counts as logged out.
    const bool missing = !token || !email;
    m_needsLogin->setVisible(missing);
    if (missing)
        forcedLogout();
}

void VPNMainView::setAccountLabel(const QString &label)
{
    // The e-mail is what the user typed: shown as it is, an "&" included.
    m_accountButton->setText(
        PlainText::withoutMnemonics(m_accountButton->fontMetrics().elidedText(label, Qt::ElideMiddle, kAccountLabelWidth)));
    // The whole address, also where the label is shortened.
    PlainText::setToolTip(m_accountButton, label);
}

void VPNMainView::resizeMainWindow(bool compact)
{
    MainWindow::resizeMainWindow(compact);
}

void VPNMainView::forcedLogout()
{
    // m_loggedOut is set before the preferences are cleared, so any credential change that
    // clearing triggers finds scheduleCredentialsCheck returning early.
    m_loggedOut = true;
    Preferences::setEmail(std::nullopt);
    Preferences::setToken(std::nullopt);
    Preferences::setPassword(std::nullopt);
    VPNHelper::shared().stopTunnel();
    // Without a view model the credentials are still cleared, but the screen stays as it is.
    if (m_vm)
        m_vm->setState(ContentViewModel::ProgramState::needLogin);
}

void VPNMainView::logOut()
{
    m_loggedOut = true;
    Preferences::setEmail(std::nullopt);
    Preferences::setToken(std::nullopt);
    Preferences::setPassword(std::nullopt);
    VPNHelper::shared().stopTunnel();
    // Not waited for: the log-in screen shows at once, whatever the removal's outcome.
    VPNHelper::shared().removeVPNProfile([](std::optional<Error>) {});
    if (m_vm)
        m_vm->setState(ContentViewModel::ProgramState::needLogin);
}

void VPNMainView::openSupportMail()
{
    const SupportMail::Details details{
        SupportMail::platform(),
        SupportMail::appVersion(),
        SupportMail::language(),
        m_email.isEmpty() ? QStringLiteral("Unknown") : m_email,
    };
    const QUrl url(SupportMail::link(BundleSettings::supportEmail(), details));
    // An invalid link opens nothing and reports nothing.
    if (!url.isValid())
        return;
    QDesktopServices::openUrl(url);
}
