#pragma once

#include <QBasicTimer>
#include <QWidget>

// An indeterminate progress indicator: twelve spokes that fade round a circle. It turns
// only while it is visible, so a hidden spinner costs nothing.
class Spinner : public QWidget
{
    Q_OBJECT
public:
    explicit Spinner(QWidget *parent = nullptr);

    QSize sizeHint() const override { return {32, 32}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    static constexpr int spokes = 12;
    QBasicTimer m_timer;
    int m_step = 0;
};
