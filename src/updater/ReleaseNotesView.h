#pragma once

#include <QTextBrowser>

#include <optional>

// The release notes of an offered update: plain text, or the simple HTML the feed may carry.
// Nothing the notes name is ever loaded (no image, style sheet or other resource, whether
// file:, qrc:, data: or http), images are left out, and only http(s) links stay links; a
// click on one opens it in the desktop's browser, never inside the view. Links are drawn in
// the view's own link colour (that of the window it is in), also after its palette changes.
class ReleaseNotesView : public QTextBrowser
{
    Q_OBJECT
public:
    explicit ReleaseNotesView(QWidget *parent = nullptr);

    // Shows `notes`: as HTML when they look like markup, else as text.
    void setNotes(const QString &notes);

    // An absolute http or https address with a host.
    static bool isWebLink(const QUrl &url);
    // Opens `url` in the desktop's browser when it is a web link; anything else is ignored.
    static void openWebLink(const QUrl &url);

    QVariant loadResource(int type, const QUrl &name) override;

protected:
    void changeEvent(QEvent *event) override;

private:
    void showNotes();
    // Takes out what the markup must not do: images, links other than web links, and
    // tooltips (a tooltip is itself shown as markup).
    void disarm();

    std::optional<QString> m_notes;
};
