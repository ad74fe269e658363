#pragma once

#include <QWidget>

class QTimer;

// A small indeterminate spinner: a ring of spokes whose bright end turns while the widget
// is visible. It animates only while shown, so a hidden indicator costs nothing.
class ActivityIndicator : public QWidget
{
    Q_OBJECT
public:
    explicit ActivityIndicator(int diameter = 20, QWidget *parent = nullptr);

    bool isAnimating() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    static constexpr int kSpokes = 12;
    int m_diameter;
    int m_step = 0;
    QTimer *m_timer;
};
