/*
 * Builds the settings sheet: the constructor stacks a close row, the title and the column from
 * makeSettingsColumn, centres that stack in a frame with size limits, and then listens to the
 * compact-view setting. Each switch comes from boundSwitch, which writes the toggle's state
 * straight to its StoredSetting and copies changes made elsewhere back onto the switch with its
 * signals blocked, so a value never loops back to the setting. "Remove profile" hands the removal
 * to VPNHelper and only prints the outcome. m_compactView holds the last compact value seen, so
 * the main window is resized only on a real change and only while the sheet is visible.
 */
#include "ui/SettingsView.h"

#include "core/controllers/KorvaneController.h"
#include "core/store/Preferences.h"
#include "core/vpn/VPNHelper.h"
#include "platform/Console.h"
#include "ui/kit/CloseButton.h"
#include "ui/kit/DecoratedBox.h"
#include "ui/kit/LightPalette.h"
#include "ui/kit/MainWindow.h"
#include "ui/kit/PlainButton.h"
#include "ui/kit/SwitchToggle.h"
#include "ui/kit/ViewTree.h"

#include <QFrame>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

using namespace ViewTree;

namespace {

// Word wrap lets the long footnote paragraphs break at the column's width instead of making the
// column as wide as the whole sentence.
QLabel *footnote(const QString &content, const char *objectName)
{
    QLabel *label = named(text(content, Style::font(Style::TextStyle::footnote)), objectName);
    label->setWordWrap(true);
    return label;
}

// A frameless line one pixel high, painted black at alpha 26 of 255 (about 10%) by background().
QWidget *divider()
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::NoFrame);
    line->setFixedHeight(1);
    return background(line, QColor(0, 0, 0, 26));
}

} // namespace

SettingsView::SettingsView(KorvaneController *ctrl, QWidget *parent)
    : QWidget(parent)
    , m_ctrl(ctrl)
    , m_selectedProtocol(&Preferences::vpnProtocolBinding())
    , m_compactView(Preferences::compactViewBinding().boolValue())
{
    setObjectName(QStringLiteral("settingsView"));
    // Light whatever colour scheme the desktop uses, like the main screen it lies over.
    Style::keepLight(this);
    auto *close = new CloseButton;
    // m_ctrl is a QPointer, so it reads null once the controller is destroyed, and the click then
    // does nothing; otherwise it flips the controller's showSettings flag.
    connect(close, &QAbstractButton::clicked, this, [this] {
        if (m_ctrl)
            m_ctrl->setShowSettings(!m_ctrl->showSettings());
    });
    // The spacer pushes the close button to the trailing edge; the row gets 10 of padding above
    // and below, then 10 on each side.
    QWidget *closeRow = padding(padding(hstack({Child::spacer(), close}), Insets::vertical(10)), Insets::horizontal(10));

    QLabel *title = named(text(QStringLiteral("Settings"), Style::font(Style::TextStyle::largeTitle)), "settingsTitle");

    QWidget *stack = vstack({closeRow, Child(title, Qt::AlignHCenter), makeSettingsColumn()}, Style::defaultSpacing,
                            Qt::Alignment());
    // The stack sits in the middle of its frame when the frame is taller than the stack.
    QWidget *framed = named(padding(vstack({Child::spacer(), stack, Child::spacer()}, 0, Qt::Alignment()),
                                    Insets::all(Style::defaultPadding)),
                            "settingsFrame");
    flexFrame(framed, minContentWidth, maxContentWidth, minContentHeight, maxContentHeight);
    framed->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    // The frame's limits, with the space below, bound the whole sheet.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(Insets::onlyBottom(bottomSpace).margins());
    // SetMinAndMaxSize makes the sheet's own minimum and maximum sizes follow the layout's, so the
    // frame's limits plus the 20 of bottom margin bound it: height from 400 + 20 = 420 to 650 + 20
    // = 670.
    layout->setSizeConstraint(QLayout::SetMinAndMaxSize);
    layout->addWidget(framed);

    // Only compact-view changes made after construction arrive here; the starting value was read
    // into m_compactView in the initialiser list.
    connect(&Preferences::compactViewBinding(), &StoredSetting::valueChanged, this,
            [this](const QVariant &value) { compactViewChanged(value.toBool()); });
}

QWidget *SettingsView::makeSettingsColumn()
{
    SwitchToggle *exclude = boundSwitch(QStringLiteral("Exclude local network"), Preferences::excludeLocalNetworksBinding(),
                                        "excludeLocalNetworksSwitch");
    SwitchToggle *killSwitch = boundSwitch(QStringLiteral("Kill switch"), Preferences::killSwitchBinding(), "killSwitchSwitch");
    SwitchToggle *compact = boundSwitch(QStringLiteral("Compact View"), Preferences::compactViewBinding(), "compactViewSwitch");
    const Insets footnotePadding = Insets::onlyLeading(10);
    return vstack({
        Child(exclude, Qt::AlignLeft),
        padding(footnote(QStringLiteral("Allow access to devices on local the network (such as printers, file servers or media servers)"),
                         "excludeLocalNetworksFootnote"), footnotePadding),
        divider(),
        Child(killSwitch, Qt::AlignLeft),
        padding(footnote(QStringLiteral("'Kill switch' is a helpful feature that ensures your online activities are always secured through the VPN. Once enabled, it automatically reconnects your device to the VPN whenever your connection drops or is interrupted. This helps maintain a continuous secure connection, protecting your data from being exposed even momentarily."),
                         "killSwitchFootnote"), footnotePadding),
        divider(),
        Child(compact, Qt::AlignLeft),
        padding(footnote(QStringLiteral("When 'Compact View' is enabled, the main screen is simplified for a clutter-free experience. The map, subscription status, and other additional details are hidden, providing a straightforward interface focused on essential VPN controls. Disable this option to access a detailed view with all the features."),
                         "compactViewFootnote"), footnotePadding),
        divider(),
        Child(makeRemoveProfileButton(), Qt::AlignLeft),
        padding(footnote(QStringLiteral("Removes VPN profile from your device"), "removeProfileFootnote"), footnotePadding),
    }, Style::defaultSpacing, Qt::Alignment());
}

SwitchToggle *SettingsView::boundSwitch(const QString &label, StoredSetting &setting, const char *objectName)
{
    auto *toggle = named(new SwitchToggle(label), objectName);
    toggle->setChecked(setting.boolValue());
    // The setting is captured by reference, so it must outlive the toggle; using it as the
    // connection's context drops the connection if the setting is destroyed first.
    connect(toggle, &QAbstractButton::toggled, &setting, [&setting](bool on) { setting.setValue(on); });
    // Changes made elsewhere (the main screen, another sheet) move the switch too.
    connect(&setting, &StoredSetting::valueChanged, toggle, [toggle](const QVariant &value) {
        // Without the blocker, setChecked would emit toggled and write the incoming value straight
        // back into the setting.
        const QSignalBlocker blocker(toggle);
        toggle->setChecked(value.toBool());
        toggle->update();
    });
    return toggle;
}

QWidget *SettingsView::makeRemoveProfileButton()
{
    QWidget *label = padding(text(QStringLiteral("Remove profile"), Style::font(Style::TextStyle::body), Style::white()),
                             Insets{5, 15, 5, 15});
    auto *button = named(new PlainButton(new DecoratedBox(label, {.fill = Style::blue(), .cornerRadius = 5})),
                         "removeProfileButton");
    // The button's text lies in a child label, so the name is set on the button itself.
    button->setAccessibleName(QStringLiteral("Remove profile"));
    connect(button, &QAbstractButton::clicked, this, &SettingsView::removeProfile);
    return padding(button, Insets::onlyTop(10));
}

// It is static and captures nothing of the view, so the completion can still run after the sheet
// has been closed or destroyed.
void SettingsView::removeProfile()
{
    // The completion may come on another thread: it only prints.
    VPNHelper::shared().removeVPNProfile([](std::optional<Error> error) {
        if (error)
            Console::printItems(QStringLiteral("Error removing VPN profile:"), error->localizedDescription());
        else
            Console::printLine(QStringLiteral("VPN profile removed successfully!"));
    });
}

void SettingsView::compactViewChanged(bool compact)
{
    // A repeated value is ignored. The cached value is updated even while the sheet is hidden, so
    // a later change is always compared with the latest value.
    if (compact == m_compactView)
        return;
    m_compactView = compact;
    if (isVisible())
        MainWindow::resizeMainWindow(compact);
}
