#pragma once

#include <QAbstractButton>

class QShortcut;

// A borderless button whose label is any widget (a text, an image, a whole row). The
// label's widgets let mouse events through to the button; the button draws only a focus
// outline and dims its label while pressed. Icon-only buttons get an accessible name and
// a tooltip so that keyboard and screen-reader users can find them; any other button is
// named by its label's texts (see ButtonAccessible).
class PlainButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit PlainButton(QWidget *label, QWidget *parent = nullptr);

    QWidget *label() const { return m_label; }
    // Replaces the label; the old one is deleted.
    void setLabel(QWidget *label);

    // Names an icon-only button for assistive technology and shows the name as a tooltip.
    void setAccessibleLabel(const QString &name);

    // Makes Return (and Enter) press this button anywhere in its window while the button is
    // visible and enabled: the keyboard's default action.
    void setDefaultAction(bool on);
    bool isDefaultAction() const { return m_returnShortcut != nullptr; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    void updateShortcuts();

    QWidget *m_label = nullptr;
    QShortcut *m_returnShortcut = nullptr;
    QShortcut *m_enterShortcut = nullptr;
};
