#pragma once

#include <QPixmap>
#include <QWidget>

// An image, resizable and scaled to fit its frame with its aspect ratio kept, centred.
// An empty image leaves the frame empty.
class ImageView : public QWidget
{
    Q_OBJECT
public:
    explicit ImageView(const QPixmap &pixmap = {}, QWidget *parent = nullptr);

    const QPixmap &pixmap() const { return m_pixmap; }
    void setPixmap(const QPixmap &pixmap);
    // The asset the image came from, for tests and accessibility; empty when none.
    QString assetName() const { return m_assetName; }
    void setAsset(const QString &name);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_pixmap;
    QString m_assetName;
};
