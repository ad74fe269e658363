#include "ui/PasswordField.h"

#include "ui/kit/AssetCatalog.h"
#include "ui/kit/ImageView.h"
#include "ui/kit/PlainButton.h"
#include "ui/kit/Style.h"
#include "ui/kit/ViewTree.h"

#include <QHBoxLayout>
#include <QLineEdit>

using namespace ViewTree;

namespace {
constexpr int kEyeSize = 16;
} // namespace

PasswordField::PasswordField(const QString &secureFieldLabel, QWidget *parent)
    : QWidget(parent)
    , m_edit(named(new QLineEdit, "text"))
    , m_eye(new ImageView)
{
    m_edit->setPlaceholderText(secureFieldLabel);
    m_edit->setFrame(false);
    m_edit->setFont(Style::font(Style::TextStyle::body));
    m_edit->setAccessibleName(secureFieldLabel);
    // Nothing typed here should end up in a selection buffer or be offered for completion.
    m_edit->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    m_edit->setContextMenuPolicy(Qt::NoContextMenu);

    m_eye->setFixedSize(kEyeSize, kEyeSize);
    m_eyeButton = named(new PlainButton(m_eye), "eyeButton");
    // Reached with Tab; a click leaves the focus in the field, so typing goes on there.
    m_eyeButton->setFocusPolicy(Qt::TabFocus);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget *row = hstack({m_edit, m_eyeButton});
    QWidget *column = vstack({row}, 8, Qt::AlignLeft);
    // The text takes the width the eye button leaves.
    column->layout()->setAlignment(row, {});
    layout->addWidget(column);

    connect(m_edit, &QLineEdit::textChanged, this, &PasswordField::textChanged);
    connect(m_eyeButton, &QAbstractButton::clicked, this, [this] { setSecure(!m_secure); });
    updateMask();
}

QString PasswordField::text() const
{
    return m_edit->text();
}

void PasswordField::setText(const QString &text)
{
    m_edit->setText(text);
}

void PasswordField::setSecure(bool secure)
{
    if (secure == m_secure)
        return;
    m_secure = secure;
    updateMask();
    Q_EMIT secureChanged(m_secure);
}

QString PasswordField::symbolName() const
{
    return m_secure ? QStringLiteral("eye.fill") : QStringLiteral("eye.slash.fill");
}

void PasswordField::updateMask()
{
    m_edit->setEchoMode(m_secure ? QLineEdit::Password : QLineEdit::Normal);
    // Drawn when the field is shown: a hidden form makes no symbol.
    m_eye->setIcon(AssetCatalog::symbol(symbolName(), Style::secondary()));
    m_eyeButton->setAccessibleLabel(m_secure ? QStringLiteral("Show password") : QStringLiteral("Hide password"));
}
