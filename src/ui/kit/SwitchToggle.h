#pragma once

#include <QAbstractButton>

// A labelled on/off switch: the label, then a sliding knob on a rounded track. Space and
// a click flip it; `toggled` reports each change.
class SwitchToggle : public QAbstractButton
{
    Q_OBJECT
public:
    explicit SwitchToggle(const QString &label, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    static constexpr int trackWidth = 32;
    static constexpr int trackHeight = 18;
    static constexpr int gap = 8;
};
