#include "updater/ReleaseNotesView.h"

#include <QDesktopServices>
#include <QEvent>
#include <QImage>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <optional>

ReleaseNotesView::ReleaseNotesView(QWidget *parent)
    : QTextBrowser(parent)
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setAccessibleName(QStringLiteral("Release notes"));
    connect(this, &QTextBrowser::anchorClicked, this, &ReleaseNotesView::openWebLink);
}

bool ReleaseNotesView::isWebLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http")) && !url.host().isEmpty();
}

void ReleaseNotesView::openWebLink(const QUrl &url)
{
    if (isWebLink(url))
        QDesktopServices::openUrl(url);
}

void ReleaseNotesView::setNotes(const QString &notes)
{
    m_notes = notes;
    showNotes();
}

void ReleaseNotesView::showNotes()
{
    if (!Qt::mightBeRichText(*m_notes)) {
        setPlainText(*m_notes);
        return;
    }
    // Rich text takes the colour of its links from the application's palette when it is read,
    // not from the view it is shown in: it is read in the view's link colour.
    document()->setDefaultStyleSheet(QStringLiteral("a { color: %1; }").arg(palette().color(QPalette::Link).name()));
    setHtml(*m_notes);
    disarm();
}

void ReleaseNotesView::changeEvent(QEvent *event)
{
    QTextBrowser::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && m_notes)
        showNotes();
}

QVariant ReleaseNotesView::loadResource(int type, const QUrl &)
{
    // Something that is not nothing, or the document would read the file itself: an empty
    // image, an empty style sheet.
    if (type == QTextDocument::ImageResource) {
        QImage blank(1, 1, QImage::Format_ARGB32);
        blank.fill(Qt::transparent);
        return blank;
    }
    return QString();
}

void ReleaseNotesView::disarm()
{
    struct Change {
        int position;
        int length;
        std::optional<QTextCharFormat> format; // none: remove the text
    };
    QList<Change> changes;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QTextCharFormat format = fragment.charFormat();
            if (format.isImageFormat()) {
                changes.append({fragment.position(), fragment.length(), std::nullopt});
                continue;
            }
            bool changed = false;
            if (format.isAnchor() && !format.anchorHref().isEmpty() && !isWebLink(QUrl(format.anchorHref()))) {
                format.setAnchor(false);
                format.clearProperty(QTextFormat::AnchorHref);
                // It no longer looks like a link either.
                format.clearForeground();
                format.setFontUnderline(false);
                changed = true;
            }
            if (format.hasProperty(QTextFormat::TextToolTip)) {
                format.clearProperty(QTextFormat::TextToolTip);
                changed = true;
            }
            if (changed)
                changes.append({fragment.position(), fragment.length(), format});
        }
    }
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    // From the end, so that removed text does not move the places still to change.
    for (auto it = changes.crbegin(); it != changes.crend(); ++it) {
        cursor.setPosition(it->position);
        cursor.setPosition(it->position + it->length, QTextCursor::KeepAnchor);
        if (it->format)
            cursor.setCharFormat(*it->format);
        else
            cursor.removeSelectedText();
    }
    cursor.endEditBlock();
    document()->clearUndoRedoStacks();
}
