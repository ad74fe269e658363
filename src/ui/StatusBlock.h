#pragma once

#include "platform/vpn/NEVPNStatus.h"

#include <QString>
#include <QWidget>

class ActivityIndicator;
class ImageView;
class KorvaneController;
class PlainButton;
class QLabel;

// The connection button with its caption: the picture, spinner, caption and tap action
// follow the controller's tunnel status, one row of a fixed table per status value. The
// button's accessible name is its caption.
class StatusBlock : public QWidget
{
    Q_OBJECT
public:
    enum class Tap {
        doConnect,           // the controller decides: connect, disconnect or pricing
        stopTunnel,          // straight to the VPN helper, not through the controller
        nothing,
        doConnectThenReport, // an unknown status: doConnect(), then print the value
    };

    struct Row {
        QString image;
        bool spinner = false;
        Tap tap = Tap::nothing;
        QString caption;

        bool operator==(const Row &) const = default;
    };

    // The row for a status; `country` is the stored country name shown after "Connected to ".
    static Row row(NEVPNStatus status, const QString &country);

    StatusBlock(KorvaneController *ctrl, QWidget *parent = nullptr);

    const Row &currentRow() const { return m_row; }

private:
    void refresh();
    void tap();

    KorvaneController *m_ctrl;
    Row m_row;
    PlainButton *m_button;
    ImageView *m_image;
    ActivityIndicator *m_spinner;
    QLabel *m_caption;
};
