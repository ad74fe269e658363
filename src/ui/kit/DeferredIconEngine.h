#pragma once

#include <QIcon>
#include <QIconEngine>

#include <functional>
#include <memory>

// An icon that is made when it is first drawn or measured, not when it is asked for: a
// screen's hidden parts (and the icon theme they would read) cost nothing until they appear.
// `make` runs once, on the first use of the icon or of any copy; copies share what it made.
// An icon known to exist (`known` true) answers isNull() without making it.
class DeferredIconEngine : public QIconEngine
{
public:
    DeferredIconEngine(std::function<QIcon()> make, bool known);

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override;
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
    QString iconName() override;
    bool isNull() override;
    QString key() const override;
    QIconEngine *clone() const override;

private:
    struct Shared {
        std::function<QIcon()> make;
        bool known = false;
        QIcon icon;
    };

    explicit DeferredIconEngine(std::shared_ptr<Shared> shared);
    const QIcon &icon();

    std::shared_ptr<Shared> m_shared;
};
