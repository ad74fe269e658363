#pragma once

#include <QDialog>

// A sheet over the main window, in the palette of the screen it belongs to: window-modal, shown without a nested event loop, sized by
// its content's limits, never maximisable. Escape or the window's close button do not hide
// it by themselves: they emit dismissRequested(), and the owner (whose flag presents the
// sheet) decides, as the sheet's own close button does.
class Sheet : public QDialog
{
    Q_OBJECT
public:
    Sheet(QWidget *content, QWidget *parent);

    QWidget *content() const { return m_content; }

    void reject() override;

Q_SIGNALS:
    void dismissRequested();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QWidget *m_content;
};
