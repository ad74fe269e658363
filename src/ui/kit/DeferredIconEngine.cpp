/*
 * Every QIcon query goes through icon(), which runs the stored maker once and keeps its result in
 * a Shared block. Clones share that block through the shared_ptr, so whichever copy is used first
 * builds the icon for all of them, and the others reuse it.
 */
#include "ui/kit/DeferredIconEngine.h"

#include <utility>

DeferredIconEngine::DeferredIconEngine(std::function<QIcon()> make, bool known)
    : m_shared(std::make_shared<Shared>(Shared{std::move(make), known, {}}))
{
}

DeferredIconEngine::DeferredIconEngine(std::shared_ptr<Shared> shared)
    : m_shared(std::move(shared))
{
}

const QIcon &DeferredIconEngine::icon()
{
    // std::exchange empties `make` before the returned maker is called, so it runs at most once
    // and later calls skip straight to the stored icon.
    if (m_shared->make)
        m_shared->icon = std::exchange(m_shared->make, nullptr)();
    return m_shared->icon;
}

void DeferredIconEngine::paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state)
{
    icon().paint(painter, rect, Qt::AlignCenter, mode, state);
}

QSize DeferredIconEngine::actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state)
{
    return icon().actualSize(size, mode, state);
}

QPixmap DeferredIconEngine::pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state)
{
    return icon().pixmap(size, 1.0, mode, state);
}

QPixmap DeferredIconEngine::scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale)
{
    // `size` counts device pixels; the icon is asked in its own terms, at the same ratio.
    return icon().pixmap((QSizeF(size) / scale).toSize(), scale, mode, state);
}

QList<QSize> DeferredIconEngine::availableSizes(QIcon::Mode mode, QIcon::State state)
{
    return icon().availableSizes(mode, state);
}

QString DeferredIconEngine::iconName()
{
    return icon().name();
}

bool DeferredIconEngine::isNull()
{
    // While the icon is still unmade, a known icon answers non-null without building it; any other
    // case builds it to check.
    if (m_shared->make && m_shared->known)
        return false;
    return icon().isNull();
}

QString DeferredIconEngine::key() const
{
    return QStringLiteral("DeferredIconEngine");
}

QIconEngine *DeferredIconEngine::clone() const
{
    return new DeferredIconEngine(m_shared);
}
