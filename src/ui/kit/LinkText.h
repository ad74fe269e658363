#pragma once

#include <QLabel>

// A link's text: the text in its own colour, underlined in black whatever that colour is.
class LinkText : public QLabel
{
    Q_OBJECT
public:
    LinkText(const QString &text, const QColor &color, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
