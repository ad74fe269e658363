#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

// A container that draws behind its single child: an optional fill, an optional stroked
// outline (drawn inside the rectangle, inset by half the line width) and rounded corners.
// It stands for a background colour, a stroked rounded rectangle behind a field, a
// capsule or a card's border.
class DecoratedBox : public QWidget
{
    Q_OBJECT
public:
    struct Decoration {
        std::optional<QColor> fill;
        std::optional<QColor> stroke;
        qreal lineWidth = 1;
        qreal cornerRadius = 0;
        bool capsule = false; // corner radius of half the height
    };

    DecoratedBox(QWidget *content, Decoration decoration, QWidget *parent = nullptr);

    const Decoration &decoration() const { return m_decoration; }
    void setDecoration(const Decoration &decoration);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Decoration m_decoration;
};
