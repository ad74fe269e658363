#include "ui/RedeemCodeView.h"

#include "core/controllers/KorvaneController.h"
#include "core/controllers/Observe.h"
#include "ui/WindowSize.h"
#include "ui/kit/AssetCatalog.h"
#include "ui/kit/CloseButton.h"
#include "ui/kit/LightPalette.h"
#include "ui/kit/DecoratedBox.h"
#include "ui/kit/ImageView.h"
#include "ui/kit/PlainButton.h"
#include "ui/kit/ViewTree.h"

#include <QLabel>
#include <QLineEdit>
#include <QShowEvent>
#include <QVBoxLayout>

using namespace ViewTree;

RedeemCodeView::RedeemCodeView(KorvaneController *ctrl, QWidget *parent)
    : QWidget(parent)
    , m_ctrl(ctrl)
{
    setObjectName(QStringLiteral("redeemCodeView"));
    // Light whatever colour scheme the desktop uses, like the log-in screen.
    Style::keepLight(this);

    // The close row.
    auto *close = new CloseButton;
    QWidget *closeRow = padding(hstack({Child::spacer(), close}), Insets::vertical(10) + Insets::horizontal(10));

    // The title.
    QFont titleFont = Style::font(Style::TextStyle::body, QFont::Bold);
    QWidget *title = padding(named(text(QStringLiteral("Redeem a Subscription Code"), titleFont), "redeemTitle"),
                             Insets::onlyTop(50));

    // The code field in its stroked frame.
    m_field = named(new QLineEdit, "codeField");
    m_field->setPlaceholderText(QStringLiteral("Code"));
    // The placeholder is only a description for assistive technology; the field needs a name.
    m_field->setAccessibleName(QStringLiteral("Code"));
    m_field->setAlignment(Qt::AlignCenter);
    m_field->setFrame(false);
    m_field->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette fieldPalette = m_field->palette();
    fieldPalette.setColor(QPalette::Base, Qt::transparent);
    m_field->setPalette(fieldPalette);
    QColor stroke = Style::gray();
    stroke.setAlphaF(0.7);
    auto *fieldBox = new DecoratedBox(padding(m_field, Insets::vertical(10) + Insets::horizontal(Style::defaultPadding)),
                                      {.fill = std::nullopt, .stroke = stroke, .lineWidth = 1, .cornerRadius = 2});

    // The redeem button: the text centred in a blue bar, the arrow at its trailing end.
    auto *arrow = new ImageView(AssetCatalog::symbol(QStringLiteral("arrow.right"), Style::white()).pixmap(QSize(32, 32)));
    QWidget *label = hstack({
        Child::spacer(),
        named(text(QStringLiteral("Redeem Code"), Style::font(Style::TextStyle::body), Style::white()), "redeemButtonText"),
        Child::spacer(),
        frame(arrow, 16, 16),
    });
    auto *bar = new DecoratedBox(padding(label, Insets::vertical(10) + Insets::horizontal(Style::defaultPadding)),
                                 {.fill = Style::blue(), .stroke = std::nullopt, .lineWidth = 1, .cornerRadius = 2});
    m_redeemButton = named(new PlainButton(bar), "redeemButton");
    m_redeemButton->setDefaultAction(true);
    m_redeemButton->setAccessibleName(QStringLiteral("Redeem Code"));
    QWidget *redeem = padding(padding(m_redeemButton, Insets::onlyTop(Style::defaultPadding)), Insets::onlyBottom(10));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(Style::defaultSpacing);
    layout->addStretch(1);
    layout->addWidget(closeRow);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    // The field and the bar keep the standard distance from the sheet's edges.
    layout->addWidget(padding(fieldBox, Insets::horizontal(Style::defaultPadding)));
    layout->addWidget(padding(redeem, Insets::horizontal(Style::defaultPadding)));
    layout->addStretch(1);
    flexFrame(this, WindowSize::min.width(), WindowSize::max.width(), WindowSize::min.height(), WindowSize::max.height());

    // The field and the controller's code follow each other; an echo of the field's own edit
    // leaves the field (and its cursor) alone.
    observe(m_ctrl, &KorvaneController::code, &KorvaneController::codeChanged, this, [this](const QString &code) {
        if (m_field->text() != code)
            m_field->setText(code);
    });
    connect(m_field, &QLineEdit::textEdited, m_ctrl, &KorvaneController::setCode);

    connect(close, &QAbstractButton::clicked, this, &RedeemCodeView::dismiss);
    connect(m_redeemButton, &QAbstractButton::clicked, this, &RedeemCodeView::redeem);
}

void RedeemCodeView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The cursor starts in the code field. (A focus proxy would do it too, but would also
    // send Tab past the close button back into the field.)
    if (!event->spontaneous())
        m_field->setFocus(Qt::OtherFocusReason);
}

void RedeemCodeView::redeem()
{
    m_ctrl->redeemCode();
    m_ctrl->setShowRedeem(!m_ctrl->showRedeem());
}

void RedeemCodeView::dismiss()
{
    m_ctrl->setShowRedeem(!m_ctrl->showRedeem());
}
