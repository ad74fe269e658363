/*
 * Builds the dialog that offers a newer version: a bold title, a sentence naming the new and the
 * running version, the release notes, an optional web link to them and three buttons. Each button
 * leads to choose(), and so does done(). The m_answered flag in choose() lets only the first of
 * these calls reach chosen(). The link label is rebuilt whenever the palette changes, so its
 * colour follows this window.
 */
#include "updater/UpdateFoundDialog.h"

#include "updater/ReleaseNotesView.h"
#include "updater/UserDriver.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

UpdateFoundDialog::UpdateFoundDialog(const AppcastItem &item, const QString &runningVersion, bool downloaded, QWidget *parent)
    : UpdaterWindow(parent)
    , m_notesLinkUrl(item.releaseNotesLink)
    , m_title(new QLabel(QStringLiteral("A new version of Korvane is available!"), this))
    , m_info(new QLabel(this))
    , m_notes(new ReleaseNotesView(this))
    , m_notesLink(new QLabel(this))
    , m_skip(new QPushButton(QStringLiteral("Skip This Version"), this))
    , m_remind(new QPushButton(QStringLiteral("Remind Me Later"), this))
    , m_install(new QPushButton(QStringLiteral("Install Update"), this))
{
    setObjectName(QStringLiteral("updateFoundDialog"));
    m_title->setObjectName(QStringLiteral("titleLabel"));
    // Plain text, so the title shows exactly as written and is never read as markup.
    m_title->setTextFormat(Qt::PlainText);
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);

    m_info->setObjectName(QStringLiteral("infoLabel"));
    m_info->setWordWrap(true);
    m_info->setTextFormat(Qt::PlainText);
    // The downloaded flag only picks the wording. For example, with display version 2.1 and
    // running version 2.0, it reads "… 2.1 has been downloaded and is ready to install — you have
    // 2.0." The display version comes from the feed, and plain text shows any markup in it
    // literally.
    m_info->setText(downloaded ? QStringLiteral("Korvane %1 has been downloaded and is ready to install — you have %2. "
                                                "Would you like to install it now?")
                                     .arg(item.displayVersion(), runningVersion)
                               : QStringLiteral("Korvane %1 is now available — you have %2. Would you like to install it now?")
                                     .arg(item.displayVersion(), runningVersion));

    m_notes->setObjectName(QStringLiteral("releaseNotesView"));
    m_notes->verticalScrollBar()->setObjectName(QStringLiteral("releaseNotesVerticalScrollBar"));
    m_notes->horizontalScrollBar()->setObjectName(QStringLiteral("releaseNotesHorizontalScrollBar"));
    // An empty notes string gets a fixed sentence instead of a blank view.
    if (item.releaseNotes.isEmpty())
        m_notes->setPlainText(QStringLiteral("No release notes were given for this version."));
    else
        m_notes->setNotes(item.releaseNotes);

    m_notesLink->setObjectName(QStringLiteral("releaseNotesLinkLabel"));
    m_notesLink->setTextFormat(Qt::RichText);
    m_notesLink->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // The label does not open the link itself. The connection below opens the URL held in the
    // lambda and ignores the href string that the signal carries.
    m_notesLink->setOpenExternalLinks(false);
    // The link is shown only when isWebLink accepts the URL; otherwise the label stays hidden, and
    // changeEvent never rebuilds it.
    if (ReleaseNotesView::isWebLink(item.releaseNotesLink)) {
        showNotesLink();
        const QUrl link = item.releaseNotesLink;
        connect(m_notesLink, &QLabel::linkActivated, this, [link] { ReleaseNotesView::openWebLink(link); });
    } else {
        m_notesLink->hide();
    }

    m_skip->setObjectName(QStringLiteral("skipButton"));
    m_remind->setObjectName(QStringLiteral("remindLaterButton"));
    m_install->setObjectName(QStringLiteral("installButton"));
    // Install is the default button, the one that Enter presses.
    m_install->setDefault(true);
    connect(m_skip, &QPushButton::clicked, this, [this] { choose(UpdateChoice::SkipThisVersion); });
    connect(m_remind, &QPushButton::clicked, this, [this] { choose(UpdateChoice::RemindMeLater); });
    connect(m_install, &QPushButton::clicked, this, [this] { choose(UpdateChoice::Install); });

    auto *buttons = new QHBoxLayout();
    buttons->setObjectName(QStringLiteral("buttonLayout"));
    buttons->addWidget(m_skip);
    buttons->addStretch();
    buttons->addWidget(m_remind);
    buttons->addWidget(m_install);
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("updateFoundLayout"));
    layout->addWidget(m_title);
    layout->addWidget(m_info);
    // The stretch factor 1 gives the notes all the extra height when the window grows.
    layout->addWidget(m_notes, 1);
    layout->addWidget(m_notesLink);
    layout->addLayout(buttons);
    resize(560, 400);
}

// The URL is fully encoded and then HTML-escaped, so a quote or angle bracket in it cannot end the
// href attribute early. QColor::name() gives the colour as #rrggbb for the inline style.
void UpdateFoundDialog::showNotesLink()
{
    // A label's rich text takes the colour of its links from the application's palette when it
    // is read, not from the window it is shown in: the link names this window's link colour.
    m_notesLink->setText(QStringLiteral("<a href=\"%1\" style=\"color: %2\">Read the release notes on the web</a>")
                             .arg(m_notesLinkUrl.toString(QUrl::FullyEncoded).toHtmlEscaped(),
                                  palette().color(QPalette::Link).name()));
}

void UpdateFoundDialog::changeEvent(QEvent *event)
{
    UpdaterWindow::changeEvent(event);
    // The base handler runs first. The text is rebuilt only when a link is shown at all.
    if (event->type() == QEvent::PaletteChange && ReleaseNotesView::isWebLink(m_notesLinkUrl))
        showNotesLink();
}

void UpdateFoundDialog::choose(UpdateChoice choice)
{
    // A second call does nothing, whether it comes from another button or from done().
    if (m_answered)
        return;
    // The flag is set before close(), so a call that comes back into choose() while the window
    // closes returns at once.
    m_answered = true;
    close();
    Q_EMIT chosen(choice);
}

void UpdateFoundDialog::done(int result)
{
    UpdaterWindow::done(result);
    // After a button has already answered, this call does nothing, and chosen() keeps the first
    // choice.
    choose(UpdateChoice::RemindMeLater); // closed without a choice
}
