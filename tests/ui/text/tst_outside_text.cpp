/*
 * Runs one data-driven Qt test that passes each payload (markup, a styled span, an entity, a
 * reference to a local picture, links and a very long word) through the log-in alert, the main
 * view's plan label, account button and region list, the update-found dialog and the updater's
 * progress and error windows. A loopback server set up in initTestCase answers the service and
 * feed requests with the payload, and init resets the stored account, the defaults and the fake
 * VPN manager before each row. An OpenWatch counts opens in the picture folder over the whole row,
 * and the UrlRecorder's opened list is compared with the payload's web links. Helpers build the
 * JSON replies and a feed signed with TestUpdate's signature.
 */
#include "../../updater/TestUpdate.h"
#include "core/network/Client.h"
#include "core/store/Preferences.h"
#include "platform/settings/UserDefaults.h"
#include "support/EraseStoredAccount.h"
#include "support/FakeVPNManager.h"
#include "support/LoopbackServer.h"
#include "support/RecordingKorvaneController.h"
#include "support/ScopedUserDefaults.h"
#include "ui/ContentViewModel.h"
#include "ui/LoginView.h"
#include "ui/PasswordField.h"
#include "ui/ShownWindow.h"
#include "ui/RegionListModel.h"
#include "ui/UrlRecorder.h"
#include "ui/VPNMainView.h"
#include "ui/kit/MainWindow.h"
#include "updater/Appcast.h"
#include "updater/StandardUpdaterController.h"
#include "updater/Updater.h"
#include "updater/WidgetsUserDriver.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

// Counts the times any file in a folder is opened (by anyone, this process included).
class OpenWatch
{
public:
    // IN_NONBLOCK makes read() return -1 once the queue is empty, so opens() drains it without
    // waiting. IN_CLOEXEC keeps the descriptor out of child processes. A failed init leaves m_fd
    // negative, which isValid() reports.
    explicit OpenWatch(const QString &folder)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        // Only IN_OPEN is watched, on the folder itself. The watch descriptor is not kept because
        // closing m_fd removes its watches.
        if (m_fd >= 0)
            inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_OPEN);
    }
    ~OpenWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isValid() const { return m_fd >= 0; }
    // The opens since the last call.
    int opens()
    {
        int count = 0;
        // The buffer is aligned to inotify_event so the cast at each record start reads an aligned
        // header.
        alignas(inotify_event) char buffer[4096];
        ssize_t length;
        // The loop reads until read() returns 0 or -1. On this non-blocking descriptor that means
        // no events are left, so each call counts everything queued since the previous one.
        while ((length = ::read(m_fd, buffer, sizeof buffer)) > 0) {
            for (char *p = buffer; p < buffer + length;) {
                const auto *event = reinterpret_cast<const inotify_event *>(p);
                if (event->mask & IN_OPEN)
                    ++count;
                // Each record is the fixed header followed by `len` bytes of padded,
                // null-terminated name, so the next header starts sizeof(inotify_event) + len
                // bytes further on.
                p += sizeof(inotify_event) + event->len;
            }
        }
        return count;
    }

private:
    // This is the inotify descriptor, or -1 when inotify_init1 failed.
    int m_fd;
};

// Why `label` does not show `expected` character for character as plain text (never read as
// markup); empty when it does.
QString notShownAsText(const QLabel *label, const QString &expected)
{
    if (!label)
        return QStringLiteral("no such label");
    // The format is checked before the text because a label in AutoText returns "<b>Bold</b>" from
    // text() but draws it bold, so comparing the text alone would pass.
    if (label->textFormat() != Qt::PlainText)
        return label->objectName() + QStringLiteral(" is not plain text");
    if (label->text() != expected)
        return label->objectName() + QStringLiteral(" shows \"") + label->text() + QStringLiteral("\"");
    return {};
}

// The do/while(false) wrapper makes the macro one statement that takes a semicolon, even in an
// unbraced if. On failure QVERIFY2 returns from the calling test function with the reason.
#define VERIFY_SHOWN_AS_TEXT(label, expected) \
    do { \
        const QString problem = notShownAsText(label, expected); \
        QVERIFY2(problem.isEmpty(), qPrintable(problem)); \
    } while (false)

// What a tooltip shows: Qt renders it as rich text when it looks like markup.
QString shownToolTip(const QString &toolTip)
{
    // A plain string comes back unchanged. Otherwise it is parsed as HTML and reduced to what a
    // reader sees, e.g. "<b>Bold</b> words" becomes "Bold words", so a comparison with the payload
    // fails when markup was interpreted.
    if (!Qt::mightBeRichText(toolTip))
        return toolTip;
    QTextDocument document;
    document.setHtml(toolTip);
    return document.toPlainText();
}

// QJsonDocument takes an array or an object, not a bare QJsonValue, so the value's kind picks the
// constructor. Any non-array, including a scalar, is written as an object, and a scalar gives
// "{}".
QByteArray json(const QJsonValue &value)
{
    return value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                           : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

// Builds one region record as the regions reply carries it. Only the id, the names, the code and
// the distance vary; every other field is fixed.
QJsonObject region(qint64 id, const QString &country, const QString &city, const QString &code, int distance)
{
    return QJsonObject{{"id", id}, {"is_streaming", false}, {"is_free", false}, {"is_alive", true},
                       {"server_domain", "de.vpn.example"}, {"city", city}, {"country_code", code},
                       {"is_p2p", true}, {"ip", "192.0.2.1"}, {"load_percentage", 12}, {"country_name", country},
                       {"distance", distance}, {"is_nearest", false},
                       {"location", QJsonObject{{"latitude", 50.9}, {"longitude", 6.9}}},
                       {"short_name", "de"}, {"continent", "Europe"}};
}

// A feed offering version 1.1.0, shown as `displayVersion`, with `notes`.
QByteArray feed(const QString &displayVersion, const QString &notes)
{
    // Version 1.1.0 is newer than the runningVersion 1.0.0 set below, so the updater offers it.
    // The display version and notes are HTML-escaped once so the XML parser hands them back as
    // written: "<b>" travels as "&lt;b&gt;". The enclosure's signature pairs with
    // TestUpdate::publicKey() in the configuration.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                          "<rss version=\"2.0\" xmlns:korvane=\"https://korvane.io/xml-namespaces/updater\">\n"
                          "<channel><title>Korvane</title><item>\n"
                          "<title>%1</title>\n"
                          "<korvane:version>1.1.0</korvane:version>\n"
                          "<korvane:shortVersionString>%1</korvane:shortVersionString>\n"
                          "<description>%2</description>\n"
                          "<enclosure url=\"https://korvane.example/korvane-1.1.0.deb\" length=\"5000\" "
                          "type=\"application/octet-stream\" korvane:edSignature=\"%3\"/>\n"
                          "</item></channel></rss>\n")
        .arg(displayVersion.toHtmlEscaped(), notes.toHtmlEscaped(), TestUpdate::signature())
        .toUtf8();
}

} // namespace

// Text from outside the program reaches every place that shows it as text: the service's
// log-in message, plan name and regions, the e-mail the user typed, the update feed's version
// and texts, and error texts. Only the release notes are read as markup, and there nothing
// is loaded and only web links are live. The screens run against a loopback service.
class TstOutsideText : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // This folder holds only the red picture, so OpenWatch on it sees just the opens that a
    // payload naming the picture could cause.
    QString m_imageFolder;
    QString m_image;
    ScopedUserDefaults m_defaults;
    LoopbackServer m_server;

private Q_SLOTS:
    void initTestCase()
    {
        // Accessibility is switched on before any widget exists, so queryAccessibleInterface
        // yields the interfaces whose texts the test reads for the account button, the region rows
        // and the connect button.
        QAccessible::setActive(true);
        QVERIFY(m_server.serveAsService(m_dir.filePath(QStringLiteral("bundle.ini"))));
        // The trial check is answered once for every row, while the log-in, plan, regions and feed
        // replies that carry the payload are set inside the test.
        m_server.respond(QStringLiteral("/api/users/me/istrialpossible"), 200, R"({"isTrialPossible":"false"})");
        // A local picture that a text naming it could make a widget load.
        m_imageFolder = m_dir.filePath(QStringLiteral("pictures"));
        QVERIFY(QDir().mkpath(m_imageFolder));
        m_image = m_imageFolder + QStringLiteral("/red.png");
        // A 64×64 red RGB32 image is saved as PNG, the format taken from the suffix. Any widget
        // that loaded the payload's img or background-image would open it and raise OpenWatch's
        // count.
        QImage red(64, 64, QImage::Format_RGB32);
        red.fill(Qt::red);
        QVERIFY(red.save(m_image));
    }

    void init()
    {
        // Each row starts with a fresh fake VPN manager and no stored account, so the keychain
        // entries written by the previous row's main-screen block do not carry over.
        FakeVPNManager::install();
        eraseStoredAccount();
        // No region chosen before: a click on the payload's row chooses it.
        m_defaults.clear();
        // Automatic update checks are off, so the feed is requested only by the test's explicit
        // checkForUpdates().
        UserDefaults::standard().set(false, QString(Updater::Keys::automaticallyChecksForUpdates));
    }

    void cleanupTestCase()
    {
        eraseStoredAccount();
        // Replies still on their way when the process ends keep their network threads alive.
        QTRY_COMPARE(Client::shared().requestsInFlight(), 0);
        // This clears the global window pointer in case a failed row left it pointing at a
        // destroyed window.
        MainWindow::set(nullptr);
    }

    void outsideTextIsShownAsTextAndOnlyReleaseNotesAreMarkup_data()
    {
        QTest::addColumn<QString>("payload");
        QTest::newRow("markup") << QStringLiteral("<b>Bold</b> words");
        // If it were interpreted, the style attribute would change the text's font size and
        // colour.
        QTest::newRow("styled span") << QStringLiteral("<span style=\"font-size:40px; color:red\">Large red</span>");
        // As text, "&amp;" stays five characters; rich text would show a single "&". On the
        // account button each "&" must also be doubled.
        QTest::newRow("entity") << QStringLiteral("Tom &amp; Jerry");
        // Both an img source and a CSS background-image name the red picture, and the final
        // OpenWatch check proves neither was read.
        QTest::newRow("images of a local file")
            << QStringLiteral("<p style=\"background-image: url(%1)\"><img src=\"%1\"> picture</p>").arg(m_image);
        // One web link and one file link: in the release notes only the https link may become live
        // and be opened when clicked.
        QTest::newRow("link") << QStringLiteral("<a href=\"https://korvane.example/offer\">Offer</a> and "
                                                "<a href=\"file:///etc/passwd\">Passwords</a>");
        // This is one 540-character word (45 letters × 12) with no break point. It tests layout
        // and, when wider than 200 pixels, the account button's shortened-label branch.
        QTest::newRow("very long word") << QStringLiteral("Pneumonoultramicroscopicsilicovolcanoconiosis").repeated(12);
    }

    void outsideTextIsShownAsTextAndOnlyReleaseNotesAreMarkup()
    {
        QFETCH(QString, payload);
        // The watch is created before the first screen, so opens during all four blocks are
        // counted by the check at the end.
        OpenWatch pictures(m_imageFolder);
        QVERIFY(pictures.isValid());
        UrlRecorder links({QStringLiteral("https"), QStringLiteral("http"), QStringLiteral("file")});

        // The log-in screen: the service refuses with the payload as its message.
        {
            // The 422 reply carries the payload as its message, which the log-in view shows in an
            // alert.
            m_server.respond(QStringLiteral("/api/auth/login/email"), 422,
                             json(QJsonObject{{"errors", QJsonObject{}}, {"message", payload}}));
            ContentViewModel vm;
            QWidget window;
            auto *layout = new QVBoxLayout(&window);
            auto *view = new LoginView(&vm, &window);
            layout->addWidget(view);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            QTRY_COMPARE(view->loginViewState(), LoginView::LoginViewState::logIn);
            QTest::keyClicks(view->findChild<QLineEdit *>(QStringLiteral("emailField")), QStringLiteral("user@example.com"));
            QTest::keyClicks(view->findChild<PasswordField *>(QStringLiteral("passwordField"))->lineEdit(), QStringLiteral("secret12"));
            QTest::mouseClick(view->findChild<QWidget *>(QStringLiteral("loginButton")), Qt::LeftButton);
            // The reply arrives asynchronously, so the test waits up to ten seconds for the alert
            // window.
            QTRY_VERIFY_WITH_TIMEOUT(shownWindow(QStringLiteral("alert")), 10000);
            QWidget *alert = shownWindow(QStringLiteral("alert"));
            // qt_msgbox_label and qt_msgbox_informativelabel are the message box's title and
            // informative labels. The first must read "Message" and the second the payload.
            VERIFY_SHOWN_AS_TEXT(alert->findChild<QLabel *>(QStringLiteral("qt_msgbox_label")), QStringLiteral("Message"));
            auto *message = alert->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
            VERIFY_SHOWN_AS_TEXT(message, payload);
            // Even for plain text, link opening must stay off.
            QVERIFY(!message->openExternalLinks());
            // grab() paints the widget into a pixmap, so the payload is laid out and drawn and any
            // image it names would be loaded. The pixmap is discarded.
            alert->grab();
            QTest::keyClick(alert, Qt::Key_Escape);
            // The alert must be gone before the next block, because shownWindow looks windows up
            // by name.
            QTRY_VERIFY(!shownWindow(QStringLiteral("alert")));
        }

        // The main screen: the stored e-mail, the plan's name and a region's names and code.
        {
            // The test requires set() to return false for both writes. The payload is stored under
            // "email", so the account button shows it as the user's address.
            QVERIFY(!Preferences::defaultKeychain().set(QStringLiteral("token"), QStringLiteral("token"), true));
            QVERIFY(!Preferences::defaultKeychain().set(payload, QStringLiteral("email"), true));
            Preferences::setCompactView(false);
            m_server.respond(QStringLiteral("/api/users/me/plan"), 200,
                             json(QJsonObject{{"status", "active"}, {"name", payload}}));
            m_server.respond(QStringLiteral("/api/users/me/regions"), 200,
                             json(QJsonArray{region(7, payload, payload, payload, 100), region(8, payload, payload, payload, 200)}));
            ContentViewModel vm;
            vm.setState(ContentViewModel::ProgramState::loggedIn);
            QWidget window;
            auto *layout = new QVBoxLayout(&window);
            auto *ctrl = new RecordingKorvaneController;
            auto *view = new VPNMainView(&vm, ctrl, &window);
            layout->addWidget(view);
            // The window is registered as MainWindow before it is shown and unregistered before
            // the block ends, while it still exists.
            MainWindow::set(&window);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));

            auto *plan = view->findChild<QLabel *>(QStringLiteral("planLabel"));
            // The plan label fills in once the plan reply arrives, hence the wait for non-empty
            // text.
            QTRY_VERIFY_WITH_TIMEOUT(!plan->text().isEmpty(), 10000);
            VERIFY_SHOWN_AS_TEXT(plan, QStringLiteral("Current Plan: ") + payload);

            // The account menu's label: Qt draws "&&" as one "&" and takes a lone "&" for a
            // mnemonic; a label too long for the bar is shortened in its middle.
            auto *account = view->findChild<QToolButton *>(QStringLiteral("accountMenuButton"));
            // "UNDEFINED" is the button's text before the stored e-mail is read.
            QTRY_VERIFY(account->text() != QLatin1String("UNDEFINED"));
            // Every "&" is doubled so Qt draws it rather than taking it for a mnemonic, e.g. "Tom
            // &amp; Jerry" becomes "Tom &&amp; Jerry".
            const QString label = QString(payload).replace(QLatin1Char('&'), QLatin1String("&&"));
            // A label up to 200 pixels wide must appear whole. A wider one, such as the long word,
            // must keep the first 8 characters of the escaped label and contain an ellipsis
            // (U+2026).
            if (account->fontMetrics().horizontalAdvance(payload) <= 200)
                QCOMPARE(account->text(), label);
            else
                QVERIFY(account->text().startsWith(label.left(8)) && account->text().contains(QChar(0x2026)));
            // The tooltip and the accessible description both carry the full, undoubled payload.
            QCOMPARE(shownToolTip(account->toolTip()), payload);
            QCOMPARE(QAccessible::queryAccessibleInterface(account)->text(QAccessible::Description), payload);

            // The region list (the optimal region on top, named on two lines): each row reads
            // and paints its names as they are.
            auto *list = view->findChild<QListView *>(QStringLiteral("regionList"));
            QTRY_VERIFY_WITH_TIMEOUT(list->model()->rowCount() == 2, 10000);
            QAccessibleInterface *rows = QAccessible::queryAccessibleInterface(list);
            QModelIndex chosen;
            for (int row = 0; row < list->model()->rowCount(); ++row) {
                const QModelIndex index = list->model()->index(row, 0);
                // Region rows must offer no tooltip role, so the names are not shown through a
                // second, possibly rich-text, path.
                QVERIFY(!index.data(Qt::ToolTipRole).isValid());
                // Each row's accessible name must end with country and city joined by a space,
                // here "payload payload".
                QVERIFY(rows->child(row)->text(QAccessible::Name).endsWith(payload + QLatin1Char(' ') + payload));
                // The loop overwrites `chosen`, so the last row whose country name equals the
                // payload is the one clicked.
                if (index.data(RegionListModel::CountryNameRole).toString() == payload)
                    chosen = index;
            }
            QVERIFY(chosen.isValid());
            // The list is painted so each row's names go through the delegate's drawing.
            list->grab();

            // Chosen and connected: the caption, and the connection button's name and tooltip.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(chosen).center());
            QTRY_COMPARE(Preferences::countryConnected(), payload);
            // The controller is switched to connected so the caption and the connect button take
            // their connected texts.
            ctrl->setConnected(NEVPNStatus::connected);
            const QString connected = QStringLiteral("Connected to ") + payload;
            QTRY_VERIFY(view->findChild<QLabel *>(QStringLiteral("statusCaption"))->text() == connected);
            VERIFY_SHOWN_AS_TEXT(view->findChild<QLabel *>(QStringLiteral("statusCaption")), connected);
            auto *button = view->findChild<QAbstractButton *>(QStringLiteral("connectButton"));
            // The connect button's accessible name and displayed tooltip must match the caption
            // exactly.
            QCOMPARE(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name), connected);
            QCOMPARE(shownToolTip(button->toolTip()), connected);
            window.grab();
            MainWindow::set(nullptr);
        }

        // The update offer, through the real updater and a feed carrying the payload as its
        // displayed version and as its release notes.
        {
            // The feed carries the payload both as its displayed version and as its release notes.
            m_server.respond(QStringLiteral("/appcast.xml"),
                             LoopbackServer::Response{200, feed(payload, payload), "application/rss+xml"});
            QTemporaryDir cache;
            UpdaterConfiguration configuration;
            // The feed path is resolved against the loopback server's base address.
            configuration.feedUrl = QUrl(m_server.baseUrl()).resolved(QUrl(QStringLiteral("/appcast.xml")));
            configuration.publicKey = TestUpdate::publicKey();
            configuration.runningVersion = QStringLiteral("1.0.0");
            // The updater's cache lives in a temporary folder that is removed when the block ends.
            configuration.cacheDirectory = cache.path();
            StandardUpdaterController controller(true, configuration);
            // The check is explicit because automatic checks were turned off in init.
            controller.updater().checkForUpdates();
            QTRY_VERIFY_WITH_TIMEOUT(shownWindow(QStringLiteral("updateFoundDialog")), 10000);
            QWidget *dialog = shownWindow(QStringLiteral("updateFoundDialog"));
            auto *info = dialog->findChild<QLabel *>(QStringLiteral("infoLabel"));
            // The info label must be plain text and contain the payload between the product name
            // and " is now available".
            QCOMPARE(info->textFormat(), Qt::PlainText);
            QVERIFY(info->text().contains(QStringLiteral("Korvane ") + payload + QStringLiteral(" is now available")));

            // The release-notes browser is the one place where the payload is read as markup.
            auto *notes = dialog->findChild<QTextBrowser *>(QStringLiteral("releaseNotesView"));
            QVERIFY(notes);
            dialog->grab();
            // No image stays, and only web links are links.
            QStringList live;
            // Every fragment of every block is visited. None may be an image, so img elements were
            // dropped, and none may carry a tooltip. Anchor hrefs are collected in document order.
            for (QTextBlock block = notes->document()->begin(); block.isValid(); block = block.next()) {
                for (auto it = block.begin(); !it.atEnd(); ++it) {
                    const QTextCharFormat format = it.fragment().charFormat();
                    QVERIFY(!format.isImageFormat());
                    QVERIFY(!format.hasProperty(QTextFormat::TextToolTip));
                    if (format.isAnchor() && !format.anchorHref().isEmpty())
                        live << format.anchorHref();
                }
            }
            // A click on each link of the payload opens exactly its web links.
            QStringList web;
            // Each <a href="…">text</a> in the payload is matched. For the link row that gives two
            // matches, and only the https one enters `web`.
            static const QRegularExpression anchor(QStringLiteral("<a href=\"([^\"]*)\">([^<]*)</a>"));
            for (const QRegularExpressionMatch &match : anchor.globalMatch(payload)) {
                const QUrl href(match.captured(1));
                if (href.scheme() == QLatin1String("https") || href.scheme() == QLatin1String("http"))
                    web << match.captured(1);
                // The link's visible text is found in the document, and a cursor placed one
                // character inside it gives a click point within the anchor rather than on its
                // edge.
                const QTextCursor text = notes->document()->find(match.captured(2));
                QVERIFY(!text.isNull());
                QTextCursor inside(notes->document());
                inside.setPosition(text.selectionStart() + 1);
                notes->ensureCursorVisible();
                QTest::mouseClick(notes->viewport(), Qt::LeftButton, {}, notes->cursorRect(inside).center());
            }
            // Only the web links may remain live anchors: for the link row, the single https link,
            // with the file link left as text.
            QCOMPARE(live, web);
            QStringList opened;
            for (const QUrl &url : links.opened)
                opened << url.toString();
            // The clicks on both links must have opened exactly the web links and nothing for the
            // file link.
            QCOMPARE(opened, web);
            // "Remind later" closes the dialog before the next block looks windows up by name.
            QTest::mouseClick(dialog->findChild<QAbstractButton *>(QStringLiteral("remindLaterButton")), Qt::LeftButton);
            QTRY_VERIFY(!shownWindow(QStringLiteral("updateFoundDialog")));
        }

        // The updater's progress and alerts: the feed's version, and error texts from outside.
        {
            QString error;
            // The feed is parsed directly, without the network, with empty notes and the payload
            // as its version.
            const std::optional<Appcast> appcast =
                Appcast::parse(feed(payload, QString()), QUrl(QStringLiteral("https://korvane.example/appcast.xml")), &error);
            // The feed must give exactly one item, and the parser's error text is printed if it
            // does not.
            QVERIFY2(appcast && appcast->items().size() == 1, qPrintable(error));
            const AppcastItem item = appcast->items().first();
            WidgetsUserDriver driver;
            // The status label must read "Installing ", the product name, the payload and an
            // ellipsis, as plain text.
            driver.showInstalling(item);
            auto *status = driver.window()->findChild<QLabel *>(QStringLiteral("statusLabel"));
            VERIFY_SHOWN_AS_TEXT(status, QStringLiteral("Installing Korvane ") + payload + QChar(0x2026));
            // A failed outcome carries the payload as its reason, and the message label must show
            // both the version and the reason as plain text.
            driver.showInstallResult(item, {InstallResult::Outcome::Failed, payload}, [] {});
            auto *result = driver.window()->findChild<QLabel *>(QStringLiteral("messageLabel"));
            QCOMPARE(result->textFormat(), Qt::PlainText);
            QVERIFY(result->text().contains(QStringLiteral("Korvane ") + payload + QStringLiteral(" could not be installed: ") + payload));
            // The error view changes the title to "Update Error" and sets the message label to the
            // payload, so messageLabel is looked up again.
            driver.showError(payload, [] {});
            VERIFY_SHOWN_AS_TEXT(driver.window()->findChild<QLabel *>(QStringLiteral("titleLabel")), QStringLiteral("Update Error"));
            VERIFY_SHOWN_AS_TEXT(driver.window()->findChild<QLabel *>(QStringLiteral("messageLabel")), payload);
            driver.window()->grab();
            driver.dismiss();
        }

        // Nothing anywhere read the picture that the payload names.
        QCOMPARE(pictures.opens(), 0);
    }
};

// QTEST_MAIN creates the application object and runs the test slots. The .moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TstOutsideText)
#include "tst_outside_text.moc"
