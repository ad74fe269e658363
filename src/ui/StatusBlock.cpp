/*
 * Drives the connection button from the controller's tunnel status: refresh maps the status and
 * the stored country through the fixed row table and applies the result to the picture, spinner
 * and caption. refresh runs when the controller's status changes and when the stored country
 * changes. m_row keeps the row last shown, and tap dispatches on it, so a click acts on what the
 * user saw rather than on a status read later.
 */
#include "ui/StatusBlock.h"

#include "core/controllers/KorvaneController.h"
#include "core/controllers/Observe.h"
#include "core/store/Preferences.h"
#include "core/vpn/VPNHelper.h"
#include "platform/Console.h"
#include "ui/kit/ImageView.h"
#include "ui/kit/PlainButton.h"
#include "ui/kit/ActivityIndicator.h"
#include "ui/kit/ViewTree.h"

#include <QGridLayout>
#include <QLabel>

using namespace ViewTree;

// Invalid and disconnected share a picture and an action and differ only in the caption. For
// example, connected with the country "Germany" gives connectedButton, no spinner, doConnect and
// "Connected to Germany".
StatusBlock::Row StatusBlock::row(NEVPNStatus status, const QString &country)
{
    const QString notConnected = QStringLiteral("notConnectedButton");
    const QString connecting = QStringLiteral("connectingButton");
    switch (status) {
    case NEVPNStatus::invalid:
        return {notConnected, false, Tap::doConnect, QStringLiteral("VPN Not Connected")};
    case NEVPNStatus::disconnected:
        return {notConnected, false, Tap::doConnect, QStringLiteral("Not Connected")};
    case NEVPNStatus::connecting:
        return {connecting, true, Tap::stopTunnel, QStringLiteral("Connecting...")};
    case NEVPNStatus::connected:
        return {QStringLiteral("connectedButton"), false, Tap::doConnect, QStringLiteral("Connected to ") + country};
    case NEVPNStatus::reasserting:
        return {connecting, true, Tap::stopTunnel, QStringLiteral("Reconnecting...")};
    case NEVPNStatus::disconnecting:
        // While disconnecting, the spinner shows, but a tap does nothing.
        return {connecting, true, Tap::nothing, QStringLiteral("Disconnecting...")};
    }
    // Only reached for a status value outside the six named ones, because every named case
    // returns.
    return {connecting, true, Tap::doConnectThenReport, QStringLiteral("Error. Reconnecting...")};
}

StatusBlock::StatusBlock(KorvaneController *ctrl, QWidget *parent)
    : QWidget(parent)
    , m_ctrl(ctrl)
{
    setObjectName(QStringLiteral("statusBlock"));

    // The picture with the spinner centred over it.
    auto *overlay = new QWidget;
    auto *grid = new QGridLayout(overlay);
    grid->setContentsMargins(0, 0, 0, 0);
    m_image = named(new ImageView, "statusImage");
    frame(m_image, 150, 150);
    m_spinner = named(new ActivityIndicator(32), "statusSpinner");
    grid->addWidget(m_image, 0, 0, Qt::AlignCenter);
    // Both widgets sit in the same grid cell, centred, so the 32-pixel spinner is drawn over the
    // middle of the 150 × 150 picture.
    grid->addWidget(m_spinner, 0, 0, Qt::AlignCenter);

    m_button = named(new PlainButton(padding(overlay, Insets::all(Style::defaultPadding))), "connectButton");
    m_caption = named(text(QString(), Style::systemFont(20, QFont::Bold)), "statusCaption");
    m_caption->setAlignment(Qt::AlignCenter);
    // "Connected to " and a long country (or the optimal region's two lines) is wider than the
    // column: wrap rather than cut it off.
    m_caption->setWordWrap(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(vstack({
        Child(m_button),
        Child::spacer(Style::defaultSpacing),
        // The caption's row spans the column, so that a long caption wraps at its width.
        Child(hstack({m_caption}), Qt::AlignVCenter),
    }, Style::defaultSpacing));

    connect(m_button, &QAbstractButton::clicked, this, &StatusBlock::tap);
    observe(ctrl, &KorvaneController::connected, &KorvaneController::connectedChanged, this,
            [this](NEVPNStatus) { refresh(); });
    // A new stored country rewrites the "Connected to" caption without any change of status.
    connect(&Preferences::countryConnectedBinding(), &StoredSetting::valueChanged, this, &StatusBlock::refresh);
}

void StatusBlock::refresh()
{
    const Row next = row(m_ctrl->connected(), Preferences::countryConnected());
    // Comparing asset names avoids reloading the picture when only the caption changes. For
    // example, connecting and reasserting both use connectingButton.
    if (next.image != m_row.image)
        m_image->setAsset(next.image);
    m_spinner->setVisible(next.spinner);
    m_caption->setText(next.caption);
    // The button shows only a picture: its caption names it, for assistive technology and
    // as its tooltip.
    m_button->setAccessibleLabel(next.caption);
    // Stored last, so tap acts on the row that is now on screen.
    m_row = next;
}

void StatusBlock::tap()
{
    switch (m_row.tap) {
    case Tap::doConnect:
        m_ctrl->doConnect();
        break;
    case Tap::stopTunnel:
        VPNHelper::shared().stopTunnel();
        break;
    case Tap::nothing:
        break;
    case Tap::doConnectThenReport: {
        // The status as it was when the tap happened.
        const int status = static_cast<int>(m_ctrl->connected());
        m_ctrl->doConnect();
        // The printed number is the enum's integer value.
        Console::printLine(QStringLiteral("Unknown tunnel status: ") + QString::number(status));
        break;
    }
    }
}
