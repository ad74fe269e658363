#pragma once

#include "updater/AppcastItem.h"
#include "updater/UpdaterWindow.h"

class QLabel;
class QPushButton;
class ReleaseNotesView;
enum class UpdateChoice;

// Offers a newer version with its release notes and the choices Install Update, Skip This
// Version and Remind Me Later. Escape or closing the window counts as Remind Me Later.
// chosen() is emitted once. Web links in the notes open through QDesktopServices::openUrl;
// links are drawn in the window's own link colour.
class UpdateFoundDialog : public UpdaterWindow
{
    Q_OBJECT
public:
    UpdateFoundDialog(const AppcastItem &item, const QString &runningVersion, bool downloaded, QWidget *parent = nullptr);

    void done(int result) override;

Q_SIGNALS:
    void chosen(UpdateChoice choice);

protected:
    void changeEvent(QEvent *event) override;

private:
    void choose(UpdateChoice choice);
    // The link to the release notes on the web, in this window's link colour.
    void showNotesLink();

    QUrl m_notesLinkUrl;
    QLabel *m_title;
    QLabel *m_info;
    ReleaseNotesView *m_notes;
    QLabel *m_notesLink;
    QPushButton *m_skip;
    QPushButton *m_remind;
    QPushButton *m_install;
    bool m_answered = false;
};
