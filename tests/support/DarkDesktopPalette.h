#pragma once

#include <QApplication>
#include <QPalette>

// Gives the application a dark palette, as a desktop with a dark colour scheme does, for as
// long as the object lives; the palette before it comes back afterwards.
class DarkDesktopPalette
{
public:
    DarkDesktopPalette()
        : m_before(QApplication::palette())
    {
        QPalette dark(QColor(53, 53, 53), QColor(30, 30, 30));
        dark.setColor(QPalette::WindowText, Qt::white);
        dark.setColor(QPalette::Text, Qt::white);
        dark.setColor(QPalette::Base, QColor(20, 20, 20));
        QApplication::setPalette(dark);
    }
    ~DarkDesktopPalette() { QApplication::setPalette(m_before); }
    DarkDesktopPalette(const DarkDesktopPalette &) = delete;
    DarkDesktopPalette &operator=(const DarkDesktopPalette &) = delete;

private:
    QPalette m_before;
};
