#pragma once

#include "core/store/VPNProtocol.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include "core/controllers/KorvaneController.h"
class StoredSetting;
class SwitchToggle;

// The settings sheet's content: a close button, the title, three switches bound to the
// stored settings "ExcludeLocalNetworks", "KillSwitch" and "CompactView" (each written at
// once and showing changes made elsewhere) with their footnotes, and "Remove profile", which
// removes the system VPN profile and prints the outcome. A change of the compact-view setting
// while the sheet is shown resizes the main window. The sheet keeps no state of its own.
//
// The stored protocol choice ("VPNProtocol") and the two lists of protocol options and
// their descriptions are carried for the protocol picker the sheet does not show; the
// sheet never reads or writes the setting.
class SettingsView : public QWidget
{
    Q_OBJECT
public:
    // Size limits of the framed content (the stack with its padding) and the space below it.
    static constexpr int minContentWidth = 680;
    static constexpr int maxContentWidth = 700;
    static constexpr int minContentHeight = 400;
    static constexpr int maxContentHeight = 650;
    static constexpr int bottomSpace = 20;

    explicit SettingsView(KorvaneController *ctrl, QWidget *parent = nullptr);

    KorvaneController *ctrl() const { return m_ctrl; }
    // The stored protocol choice, default Optimal; nothing here reads or writes it.
    StoredSetting &selectedProtocol() const { return *m_selectedProtocol; }

    const QList<VPNProtocol> radioButtonOptions{VPNProtocol::Optimal, VPNProtocol::IKEv2, VPNProtocol::OpenVPNudp,
                                                VPNProtocol::OpenVPNtcp};
    const QStringList protocolDescription{
        QStringLiteral("We pick the fastest and most suitable protocol for your network"),
        QStringLiteral("Fast but easy to block for internet providers"),
        QStringLiteral("High performance and security"),
        QStringLiteral("High Reliability but low speed"),
    };

private:
    QWidget *makeSettingsColumn();
    SwitchToggle *boundSwitch(const QString &label, StoredSetting &setting, const char *objectName);
    QWidget *makeRemoveProfileButton();
    void compactViewChanged(bool compact);
    static void removeProfile();

    QPointer<KorvaneController> m_ctrl;
    StoredSetting *m_selectedProtocol;
    bool m_compactView;
};
