#pragma once

#include <QIcon>
#include <QPixmap>
#include <QWidget>

// An image, resizable and scaled to fit its frame with its aspect ratio kept, centred.
// An empty image leaves the frame empty.
class ImageView : public QWidget
{
    Q_OBJECT
public:
    explicit ImageView(const QPixmap &pixmap = {}, QWidget *parent = nullptr);

    // The image; for an asset, the last one drawn (made for the size it was shown at).
    const QPixmap &pixmap() const { return m_pixmap; }
    void setPixmap(const QPixmap &pixmap);
    // The asset the image came from, for tests and accessibility; empty when none.
    QString assetName() const { return m_assetName; }
    // Shows an asset: it asks the layout for the artwork size and is made, when drawn, at the
    // size it is shown at.
    void setAsset(const QString &name);
    // Shows an icon, drawn at the size the view is given (it asks for none of its own, and
    // does not grow). The icon's pixmap is only asked for when the view is drawn.
    void setIcon(const QIcon &icon);
    const QIcon &icon() const { return m_icon; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_pixmap;
    QString m_assetName;
    QSize m_assetSize; // empty when no asset of that name exists
    QIcon m_icon;
};
