/*
 * Drives VPNRegionsView in a real window with a RecordingController. The tests type into the
 * search field, click rows and read painted pixels. Screen finds the view's list, field and clear
 * button by object name, and reads region ids through RegionIdRole. Tests that set
 * controller.online load regions through a LoopbackServer, which initTestCase sets up once with a
 * fixture list, a plan and a trial answer. init resets user defaults, the stored server and the
 * server's request log before each test. The drawing tests compare grabbed rows with flag assets
 * and with text drawn by textPicture, using find's per-channel tolerance.
 */
#include "RecordingController.h"

#include "core/controllers/RegionList.h"
#include "core/store/Preferences.h"
#include "platform/settings/UserDefaults.h"
#include "support/LoopbackServer.h"
#include "support/ScopedUserDefaults.h"
#include "ui/RegionListModel.h"
#include "ui/VPNRegionsView.h"
#include "ui/kit/PlainButton.h"
#include "ui/kit/Style.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

namespace {

VPNRegion region(qint64 id, const QString &country, const QString &city, const QString &code)
{
    VPNRegion r;
    r.id = id;
    r.country_name = country;
    r.city = city;
    r.country_code = code;
    // The server domain joins the lower-cased code with the id, then a fixed suffix; for example,
    // FR and 21 give a name beginning "fr21".
    r.server_domain = code.toLower() + QString::number(id) + QStringLiteral(".vpn.example.net");
    return r;
}

// A list in the controller's order: the optimal region on top, then by country name.
QList<VPNRegion> sampleRegions()
{
    // Two regions share Germany and two share France. Georgia is both a country and part of a US
    // city, and Paris is a city in both France and the United States, which gives the search rows
    // their cases.
    return {
        region(12, RegionList::optimalRegionPrefix() + QStringLiteral("Germany"), QStringLiteral("Frankfurt"), QStringLiteral("DE")),
        region(40, QStringLiteral("Brazil"), QStringLiteral("São Paulo"), QStringLiteral("BR")),
        region(21, QStringLiteral("France"), QStringLiteral("Paris"), QStringLiteral("FR")),
        region(22, QStringLiteral("France"), QStringLiteral("Marseille"), QStringLiteral("FR")),
        region(50, QStringLiteral("Georgia"), QStringLiteral("Tbilisi"), QStringLiteral("GE")),
        region(13, QStringLiteral("Germany"), QStringLiteral("Berlin"), QStringLiteral("DE")),
        region(60, QStringLiteral("Österreich"), QStringLiteral("Wien"), QStringLiteral("AT")),
        region(70, QStringLiteral("United States"), QStringLiteral("Savannah, Georgia"), QStringLiteral("US")),
        region(71, QStringLiteral("United States"), QStringLiteral("Paris"), QStringLiteral("US")),
    };
}

// Types text the way a keyboard does, one key event per character, carrying the text
// (QTest::keyClicks cannot send characters outside Latin-1's ASCII part).
void type(QWidget *widget, const QString &text)
{
    for (QChar c : text) {
        // Key_unknown carries the character as the event's text, and QLineEdit inserts that text
        // as typed input. A press and a release are sent for each code unit.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

// The region list in a window of the main screen's left-column size.
struct Screen {
    explicit Screen(KorvaneController *ctrl)
    {
        // Builds the view inside a layout on a plain top-level widget of that size.
        window.resize(300, 460);
        auto *layout = new QVBoxLayout(&window);
        view = new VPNRegionsView(ctrl, &window);
        layout->addWidget(view);
        // The view's parts are looked up by object name, so renaming them in the view breaks these
        // lookups and the Tab order test. findChild gives nullptr where no child has that name.
        list = view->findChild<QListView *>(QStringLiteral("regionList"));
        field = view->findChild<QLineEdit *>(QStringLiteral("searchField"));
        clear = view->findChild<PlainButton *>(QStringLiteral("clearSearchButton"));
    }

    bool show()
    {
        // The window is activated so that keyboard focus, and the key events sent to it, take
        // effect.
        window.show();
        window.activateWindow();
        // Returns false if the window does not become active in QTest's default timeout.
        return QTest::qWaitForWindowActive(&window);
    }

    QList<qint64> shownIds() const
    {
        QList<qint64> ids;
        // Reads the ids row by row from the model that the list shows, which is the filtered one.
        for (int row = 0; row < list->model()->rowCount(); ++row)
            ids.append(list->model()->index(row, 0).data(RegionListModel::RegionIdRole).toLongLong());
        return ids;
    }

    QList<qint64> selectedIds() const
    {
        QList<qint64> ids;
        // One id is added for each selected index, so an empty selection gives an empty list.
        for (const QModelIndex &index : list->selectionModel()->selectedIndexes())
            ids.append(index.data(RegionListModel::RegionIdRole).toLongLong());
        return ids;
    }

    QModelIndex indexOf(qint64 id) const
    {
        // An id that is not shown gives row -1, and so an invalid index.
        const int row = int(shownIds().indexOf(id));
        return row < 0 ? QModelIndex() : list->model()->index(row, 0);
    }

    // The row of the region with that id as the list draws it.
    QImage paintedRow(qint64 id) const { return list->viewport()->grab(list->visualRect(indexOf(id))).toImage(); }

    void clickRow(qint64 id, Qt::KeyboardModifiers modifiers = {})
    {
        // The index is checked first, so the click fails the test rather than landing on a wrong
        // place.
        const QModelIndex index = indexOf(id);
        QVERIFY2(index.isValid(), "the row is not shown");
        // Scrolls first: a row outside the viewport has a visualRect outside it, and a click there
        // would miss.
        list->scrollTo(index);
        // Clicks on the viewport at the row's centre, where QListView takes mouse input.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, list->visualRect(index).center());
    }

    QWidget window;
    VPNRegionsView *view = nullptr;
    QListView *list = nullptr;
    QLineEdit *field = nullptr;
    PlainButton *clear = nullptr;
};

// Where `part` shows in `image`: the first position at which each of its pixels is within
// `tolerance` of the image's in every channel.
std::optional<QPoint> find(const QImage &image, const QImage &part, int tolerance)
{
    // Both images are brought to RGB32 so each pixel is one QRgb. Only the red, green and blue
    // channels are compared.
    const QImage a = image.convertToFormat(QImage::Format_RGB32);
    const QImage b = part.convertToFormat(QImage::Format_RGB32);
    const auto close = [tolerance](QRgb x, QRgb y) {
        return qAbs(qRed(x) - qRed(y)) <= tolerance && qAbs(qGreen(x) - qGreen(y)) <= tolerance
            && qAbs(qBlue(x) - qBlue(y)) <= tolerance;
    };
    // Tries each top-left offset where the part fits, row by row and left to right, and returns
    // the first match. A part larger than the image finds nothing.
    for (int top = 0; top + b.height() <= a.height(); ++top) {
        for (int left = 0; left + b.width() <= a.width(); ++left) {
            bool all = true;
            // The scan of an offset stops at its first pixel out of tolerance.
            for (int y = 0; y < b.height() && all; ++y) {
                const auto *row = reinterpret_cast<const QRgb *>(a.constScanLine(top + y)) + left;
                const auto *want = reinterpret_cast<const QRgb *>(b.constScanLine(y));
                for (int x = 0; x < b.width() && all; ++x)
                    all = close(row[x], want[x]);
            }
            if (all)
                return QPoint(left, top);
        }
    }
    return std::nullopt;
}

// `text` as a row draws it in `font` and `color` on `background`, cut to its ink.
QImage textPicture(const QString &text, const QFont &font, const QColor &color, const QColor &background)
{
    const QFontMetrics metrics(font);
    // A 4-pixel margin on every side keeps the ink off the edges before cropping.
    QImage picture(metrics.horizontalAdvance(text) + 8, metrics.height() + 8, QImage::Format_RGB32);
    picture.fill(background);
    QPainter painter(&picture);
    painter.setFont(font);
    painter.setPen(color);
    // The baseline sits one ascent below the top margin, so the whole line lies inside the
    // picture.
    painter.drawText(QPoint(4, 4 + metrics.ascent()), text);
    painter.end();
    QRect ink;
    // The ink rectangle grows to cover every pixel that differs from the background, antialiased
    // edges included. A text with no ink gives an empty rectangle and an empty copy.
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (picture.pixel(x, y) != background.rgb())
                ink |= QRect(x, y, 1, 1);
    return picture.copy(ink);
}

} // namespace

// These members live for the whole run and are shared by every test. Each test builds its own
// RecordingController and Screen.
class TstRegionsView : public QObject
{
    Q_OBJECT

    ScopedUserDefaults m_defaults;
    // Holds bundle.ini, written by serveAsService, for as long as the test object exists.
    QTemporaryDir m_dir;
    LoopbackServer m_server;

    // The stand-in service's region list, served by the loopback server.
    static QByteArray standinRegions()
    {
        // Reads the fixture from the directory named by KORVANE_SOURCE_DIR. An unset variable or a
        // missing file gives an empty array, which initTestCase rejects.
        QFile file(qEnvironmentVariable("KORVANE_SOURCE_DIR") + QStringLiteral("/tools/standin/fixtures/regions.json"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(!standinRegions().isEmpty());
        // Each path is answered with status 200 and a fixed body for the whole run.
        m_server.respond(QStringLiteral("/api/users/me/regions"), 200, standinRegions());
        m_server.respond(QStringLiteral("/api/users/me/plan"), 200,
                         R"({"status": "active", "name": "Premium Yearly", "is_trial": false, "is_unlimited": false})");
        m_server.respond(QStringLiteral("/api/users/me/istrialpossible"), 200, R"({"isTrialPossible": "false"})");
        // serveAsService writes bundle.ini inside the temporary directory. If initTestCase fails
        // here, Qt Test runs no other test.
        QVERIFY(m_server.serveAsService(m_dir.filePath(QStringLiteral("bundle.ini"))));
    }

    void init()
    {
        // Runs before each test, so stored ids, the stored server and the request counts start
        // afresh.
        m_defaults.clear();
        Preferences::setServer(std::nullopt);
        m_server.clearRequests();
    }

    void searchTermFiltersTheRowsInListOrder_data()
    {
        QTest::addColumn<QString>("term");
        QTest::addColumn<QList<qint64>>("ids");
        // An empty term keeps every region in list order, with the optimal region first.
        QTest::newRow("empty: every region, optimal first") << QString() << QList<qint64>{12, 40, 21, 22, 50, 13, 60, 70, 71};
        QTest::newRow("city in lower case") << "paris" << QList<qint64>{21, 71};
        QTest::newRow("city in upper case") << "PARIS" << QList<qint64>{21, 71};
        // "georgia" is the country of 50 and part of 70's city, "Savannah, Georgia".
        QTest::newRow("country of one, city of another") << "georgia" << QList<qint64>{50, 70};
        // Only region 12 matches, because the optimal prefix is part of its country name.
        QTest::newRow("optimal") << "optimal" << QList<qint64>{12};
        // A single blank keeps the names that contain a space: the optimal name, São Paulo and
        // United States.
        QTest::newRow("one blank, not trimmed") << " " << QList<qint64>{12, 40, 70, 71};
        QTest::newRow("accent left out") << "osterreich" << QList<qint64>{};
        QTest::newRow("accent typed") << QStringLiteral("österreich") << QList<qint64>{60};
        // "SÃO" folds to the same form as "São", so São Paulo is kept.
        QTest::newRow("accented city") << QStringLiteral("SÃO") << QList<qint64>{40};
    }
    void searchTermFiltersTheRowsInListOrder()
    {
        QFETCH(QString, term);
        QFETCH(QList<qint64>, ids);
        RecordingController ctrl;
        ctrl.setRegions(sampleRegions());
        Screen screen(&ctrl);
        QVERIFY(screen.show());
        screen.field->setFocus();
        // The term is typed key by key into the focused field, as a user would enter it.
        type(screen.field, term);
        // The typed text reaches the field and the view's searchTerm unchanged.
        QCOMPARE(screen.field->text(), term);
        QCOMPARE(screen.view->searchTerm(), term);
        QCOMPARE(screen.shownIds(), ids);
        // The optimal region's name is shown verbatim, on two lines.
        if (ids.contains(12))
            QCOMPARE(screen.indexOf(12).data(RegionListModel::CountryNameRole).toString(), QStringLiteral("Optimal region\nGermany"));
    }

    // The term is matched under the user's locale, as the desktop session sets it: under a
    // Turkish one "i" is the small letter of "İ" and "ı" that of "I". Each row runs in a
    // process of its own, started with the session's locale variable.
    void searchFollowsTheLocaleOfTheUsersSession_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("term");
        QTest::addColumn<QList<qint64>>("ids");
        // Here 90 is İstanbul and 91 Isparta, as set in the test body.
        QTest::newRow("Turkish session, istanbul") << "tr_TR.UTF-8" << "istanbul" << QList<qint64>{90};
        QTest::newRow("English session, istanbul") << "en_US.UTF-8" << "istanbul" << QList<qint64>{};
        QTest::newRow("Turkish session, isparta") << "tr_TR.UTF-8" << "isparta" << QList<qint64>{};
        QTest::newRow("English session, isparta") << "en_US.UTF-8" << "isparta" << QList<qint64>{91};
    }
    void searchFollowsTheLocaleOfTheUsersSession()
    {
        QFETCH(QString, locale);
        QFETCH(QString, term);
        QFETCH(QList<qint64>, ids);
        // The parent process starts this same binary once per row, with LC_ALL set to the row's
        // locale. The child finds its own row tag in KORVANE_SESSION_LOCALE_ROW and runs the check
        // itself.
        if (qEnvironmentVariable("KORVANE_SESSION_LOCALE_ROW") != QLatin1String(QTest::currentDataTag())) {
            QProcess child;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("LC_ALL"), locale);
            environment.insert(QStringLiteral("KORVANE_SESSION_LOCALE_ROW"), QString::fromLatin1(QTest::currentDataTag()));
            child.setProcessEnvironment(environment);
            child.setProcessChannelMode(QProcess::MergedChannels);
            // The argument "function:tag" makes Qt Test run only that row of that function.
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("searchFollowsTheLocaleOfTheUsersSession:") + QString::fromLatin1(QTest::currentDataTag())});
            // Waits up to 60 seconds for the child to finish.
            QVERIFY(child.waitForFinished(60000));
            const QByteArray output = child.readAll();
            QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
            // The child's output must report the row as passed, not only a zero exit.
            QVERIFY2(output.contains("PASS   : TstRegionsView::searchFollowsTheLocaleOfTheUsersSession("), output.constData());
            // The parent's part of the row ends here; the child has made the check.
            return;
        }
        RecordingController ctrl;
        ctrl.setRegions({region(90, QStringLiteral("Türkiye"), QStringLiteral("İstanbul"), QStringLiteral("TR")),
                         region(91, QStringLiteral("Türkiye"), QStringLiteral("Isparta"), QStringLiteral("TR"))});
        Screen screen(&ctrl);
        QVERIFY(screen.show());
        screen.field->setFocus();
        // Types the row's term in a process started with that row's locale.
        type(screen.field, term);
        QCOMPARE(screen.shownIds(), ids);
    }

    void clearButtonShowsWhileATermIsTypedAndEmptiesTheField()
    {
        RecordingController ctrl;
        ctrl.setRegions(sampleRegions());
        Screen screen(&ctrl);
        QVERIFY(screen.show());
        QVERIFY(screen.clear);
        QCOMPARE(screen.clear->accessibleName(), QStringLiteral("Clear search"));
        QCOMPARE(screen.field->placeholderText(), QStringLiteral("Search by country or city..."));
        // The clear button is hidden while the field is empty.
        QVERIFY(!screen.clear->isVisible());

        screen.field->setFocus();
        // One typed character is enough to show it.
        type(screen.field, QStringLiteral("Ö"));
        QVERIFY(screen.clear->isVisible());
        type(screen.field, QStringLiteral("sterreich"));
        QCOMPARE(screen.shownIds(), (QList<qint64>{60}));

        // Clicking it empties the field, hides the button and shows every region again, without
        // choosing a region.
        QTest::mouseClick(screen.clear, Qt::LeftButton);
        QCOMPARE(screen.field->text(), QString());
        QVERIFY(!screen.clear->isVisible());
        QCOMPARE(screen.shownIds().size(), sampleRegions().size());
        QVERIFY(ctrl.selected.isEmpty());
        // Typing goes on in the field, not in the list below it.
        QCOMPARE(QApplication::focusWidget(), screen.field);

        // From the keyboard: Tab to the button, Space presses it.
        type(screen.field, QStringLiteral("par"));
        // Tab moves focus from the field to the clear button, which is visible again.
        QTest::keyClick(screen.field, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), screen.clear);
        // Space presses the focused button, and focus then returns to the field.
        QTest::keyClick(screen.clear, Qt::Key_Space);
        QCOMPARE(screen.field->text(), QString());
        QCOMPARE(QApplication::focusWidget(), screen.field);
        QVERIFY(ctrl.selected.isEmpty());
    }

    // The search field, its clear button while a term is typed, then the list.
    void tabFollowsTheTreeFromTheFieldToTheList_data()
    {
        QTest::addColumn<QString>("term");
        QTest::addColumn<QStringList>("order");
        // With the field empty the hidden clear button is left out, so Tab goes from the field to
        // the list and back.
        QTest::newRow("empty field") << QString() << QStringList{"regionList", "searchField"};
        QTest::newRow("a term typed") << "fr" << QStringList{"clearSearchButton", "regionList", "searchField"};
    }
    void tabFollowsTheTreeFromTheFieldToTheList()
    {
        QFETCH(QString, term);
        QFETCH(QStringList, order);
        RecordingController ctrl;
        ctrl.setRegions(sampleRegions());
        Screen screen(&ctrl);
        QVERIFY(screen.show());
        screen.field->setFocus();
        type(screen.field, term);
        QStringList reached;
        // Presses Tab as many times as the expected order is long, from whichever widget has
        // focus, and records each widget reached.
        for (int i = 0; i < order.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            reached << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(reached, order);
        // Tabbing through the list must not reach the controller as a choice.
        QVERIFY(ctrl.selected.isEmpty());
    }

    void choosingARowCallsTheControllerOnlyForAnotherRegion_data()
    {
        QTest::addColumn<qint64>("clicked");
        QTest::addColumn<bool>("planExpired");
        QTest::addColumn<QList<qint64>>("selected");
        QTest::addColumn<int>("connects");
        QTest::addColumn<qint64>("configIdAfter");
        QTest::addColumn<bool>("showPricing");
        // Clicking the stored region, 21, calls nothing and changes nothing stored.
        QTest::newRow("the stored region") << qint64(21) << false << QList<qint64>{} << 0 << qint64(21) << false;
        QTest::newRow("another region") << qint64(40) << false << QList<qint64>{40} << 1 << qint64(40) << false;
        // The optimal region, 12, is chosen like any other.
        QTest::newRow("the optimal region") << qint64(12) << false << QList<qint64>{12} << 1 << qint64(12) << false;
        // With the plan expired the click is recorded as a selection but does not connect or store
        // the id, and pricing is shown.
        QTest::newRow("another region, plan expired") << qint64(40) << true << QList<qint64>{40} << 0 << qint64(21) << true;
    }
    void choosingARowCallsTheControllerOnlyForAnotherRegion()
    {
        QFETCH(qint64, clicked);
        QFETCH(bool, planExpired);
        QFETCH(QList<qint64>, selected);
        QFETCH(int, connects);
        QFETCH(qint64, configIdAfter);
        QFETCH(bool, showPricing);

        // 21 is stored before the view appears, so its row starts highlighted.
        Preferences::setConfigId(21);
        RecordingController ctrl;
        ctrl.setRegions(sampleRegions());
        if (planExpired)
            ctrl.setSubscription(KorvaneController::planExpiredText());
        Screen screen(&ctrl);
        QVERIFY(screen.show());
        QCOMPARE(screen.selectedIds(), (QList<qint64>{21}));
        // Start from no highlighted row, so that the stored region can be chosen too.
        ctrl.setCurrentRegion(std::nullopt);
        QVERIFY(screen.selectedIds().isEmpty());

        screen.clickRow(clicked);
        // The click makes the clicked id current in every row, even when nothing is called.
        QCOMPARE(ctrl.currentRegion(), std::optional<qint64>(clicked));
        QCOMPARE(ctrl.selected, selected);
        QCOMPARE(ctrl.connects, connects);
        QCOMPARE(Preferences::configId(), configIdAfter);
        QCOMPARE(ctrl.showPricing(), showPricing);
        QCOMPARE(screen.selectedIds(), (QList<qint64>{clicked}));

        // A later delivery of the same id calls the controller again while it is not the stored region.
        ctrl.setCurrentRegion(clicked);
        // Delivering the id again adds it once more only when it is not the stored id. With the
        // plan expired 21 stays stored, so 40 gives {40, 40}. In the other rows the clicked id is
        // stored and nothing is added.
        QCOMPARE(ctrl.selected, configIdAfter == clicked ? selected : selected + QList<qint64>{clicked});
        // The later delivery leaves the pricing prompt off.
        QCOMPARE(ctrl.showPricing(), false);
        QCOMPARE(screen.selectedIds(), (QList<qint64>{clicked}));
    }

    void clearingTheSelectionCallsNothing()
    {
        Preferences::setConfigId(21);
        RecordingController ctrl;
        ctrl.setRegions(sampleRegions());
        Screen screen(&ctrl);
        QVERIFY(screen.show());
        // A Ctrl-click on the highlighted row deselects it. The current region becomes empty, with
        // no selection and no connection.
        screen.clickRow(21, Qt::ControlModifier);
        QVERIFY(screen.selectedIds().isEmpty());
        QCOMPARE(ctrl.currentRegion(), std::nullopt);
        QVERIFY(ctrl.selected.isEmpty());
        QCOMPARE(ctrl.connects, 0);
    }

    void firstDeliveryCallsNothing_data()
    {
        QTest::addColumn<std::optional<qint64>>("stored");
        QTest::newRow("a stored region") << std::optional<qint64>(40);
        QTest::newRow("nothing stored") << std::optional<qint64>();
    }
    void firstDeliveryCallsNothing()
    {
        QFETCH(std::optional<qint64>, stored);
        if (stored)
            Preferences::setConfigId(*stored);
        RecordingController ctrl;
        ctrl.setRegions(sampleRegions());
        // Before any view exists, the current region is the stored id, or 0 when nothing is
        // stored.
        QCOMPARE(ctrl.currentRegion(), std::optional<qint64>(stored.value_or(0)));
        Screen screen(&ctrl);
        QVERIFY(screen.show());
        QVERIFY(ctrl.selected.isEmpty());
        // The view highlights the stored row, but the first delivery is not recorded as a choice.
        QCOMPARE(screen.selectedIds(), stored ? QList<qint64>{*stored} : QList<qint64>{});
    }

    // A load publishes the list several times (one of them without the optimal region) and
    // every publication resets the rows; a new term resets them too. None of it is a choice.
    void reloadRestoresTheHighlightedRowAndNeverSelects_data()
    {
        QTest::addColumn<bool>("planExpired");
        QTest::newRow("plan active") << false;
        QTest::newRow("plan expired: chosen region differs from the stored one") << true;
    }
    void reloadRestoresTheHighlightedRowAndNeverSelects()
    {
        QFETCH(bool, planExpired);
        // Amsterdam is the stored choice: each load keeps it as the remembered region.
        Preferences::setConfigId(109);
        Preferences::setServer(QStringLiteral("nl-ams.vpn.korvane.io"));
        RecordingController ctrl;
        // online lets the controller load the fixture list from the loopback server when the view
        // appears.
        ctrl.online = true;
        Screen screen(&ctrl);
        QVERIFY(screen.show());
        // The fixture list has 50 regions, and the appearance leads to two controller calls.
        QTRY_COMPARE(screen.shownIds().size(), 50);
        QTRY_COMPARE(ctrl.calls.size(), 2);
        QCOMPARE(screen.selectedIds(), (QList<qint64>{109}));
        QCOMPARE(screen.shownIds().first(), 103); // Frankfurt is the nearest

        // With the plan expired the click is recorded, but the stored id stays 109.
        if (planExpired)
            ctrl.setSubscription(KorvaneController::planExpiredText());
        screen.clickRow(103);
        QCOMPARE(ctrl.selected, (QList<qint64>{103}));
        QCOMPARE(Preferences::configId(), planExpired ? 109 : 103);
        // The recorded calls are cleared so that what follows is counted from zero.
        ctrl.selected.clear();
        ctrl.connects = 0;

        QSignalSpy publications(&ctrl, &KorvaneController::regionsChanged);
        QSignalSpy choices(&ctrl, &KorvaneController::currentRegionChanged);
        bool optimalMissingOnce = false;
        // Notes whether any publication during the reload lacks 103, the region shown first.
        connect(&ctrl, &KorvaneController::regionsChanged, this, [&](const QList<VPNRegion> &regions) {
            optimalMissingOnce |= std::none_of(regions.begin(), regions.end(), [](const VPNRegion &r) { return r.id == 103; });
        });
        ctrl.loadRegions();
        // Waits for the four publications of one load.
        QTRY_COMPARE(publications.count(), 4);
        QVERIFY(optimalMissingOnce);
        // Filtering resets the rows as well, and the highlighted 103 stays highlighted.
        type(screen.field, QStringLiteral("fr"));
        QCOMPARE(screen.selectedIds(), (QList<qint64>{103}));
        // Two backspaces empty the field again.
        QTest::keyClick(screen.field, Qt::Key_Backspace);
        QTest::keyClick(screen.field, Qt::Key_Backspace);
        QTest::qWait(50); // let the load's queued work run

        // Across the reload and the filtering no choice signal is emitted, nothing is selected or
        // connected, and 103 stays current and highlighted.
        QCOMPARE(choices.count(), 0);
        QVERIFY(ctrl.selected.isEmpty());
        QCOMPARE(ctrl.connects, 0);
        QCOMPARE(ctrl.currentRegion(), std::optional<qint64>(103));
        QCOMPARE(screen.selectedIds(), (QList<qint64>{103}));
    }

    void eachAppearanceQueuesOneLoadThenOnePlanRequest()
    {
        RecordingController ctrl;
        ctrl.online = true;
        Screen screen(&ctrl);
        // Shown without waiting for activation, to check that the calls are queued.
        screen.window.show();
        QVERIFY(ctrl.calls.isEmpty()); // queued, not called while showing
        const QStringList once{QStringLiteral("loadRegions"), QStringLiteral("showCurrentSubscription")};
        // Exactly a region load, then a plan request.
        QTRY_COMPARE(ctrl.calls, once);
        QTRY_COMPARE(ctrl.subscription(), QStringLiteral("Current Plan: Premium Yearly"));
        QTRY_COMPARE(ctrl.regions().size(), 50);

        // Hiding and showing again queues the same pair once more, and each request reaches the
        // server once more.
        screen.window.hide();
        screen.window.show();
        QTRY_COMPARE(ctrl.calls, once + once);
        QTRY_COMPARE(m_server.requestsTo(QStringLiteral("/api/users/me/regions")).size(), 2);
        QTRY_COMPARE(m_server.requestsTo(QStringLiteral("/api/users/me/plan")).size(), 2);
        // A short wait confirms that no further call follows.
        QTest::qWait(50);
        QCOMPARE(ctrl.calls.size(), 4);
    }

    // A row as drawn: the flag image named by the code in lower case, fitted into 50 x 50 at
    // the leading edge, the country name in bold and the city in light weight.
    void aRowShowsTheFlagOfTheLowerCasedCodeTheCountryAndTheCity()
    {
        RecordingController ctrl;
        ctrl.setRegions({region(1, QStringLiteral("Germany"), QStringLiteral("Berlin"), QStringLiteral("DE")),
                         region(2, QStringLiteral("Germany"), QStringLiteral("Berlin"), QStringLiteral("ZZ"))});
        Screen screen(&ctrl);
        QVERIFY(screen.show());
        QVERIFY(screen.selectedIds().isEmpty());
        const QImage row = screen.paintedRow(1);
        const QImage withoutFlag = screen.paintedRow(2);
        // The pixel comparisons assume a ratio of 1, so grabbed and reference images share one
        // scale.
        QCOMPARE(row.devicePixelRatio(), 1.0);

        // The flag asset, brought to the frame's 50 points here, without the application's code.
        QImage flag(QStringLiteral(":/assets/images/de.png"), "png");
        QVERIFY(!flag.isNull());
        // Scaled into 50 x 50 with its aspect kept. The width check that follows holds when the
        // asset is at least as wide as it is tall.
        flag = flag.scaled(QSize(50, 50), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QCOMPARE(flag.width(), 50);
        // A tolerance of 24 per channel lets pixels differ slightly from the reference.
        const std::optional<QPoint> at = find(row, flag, 24);
        QVERIFY2(at, "the de flag is not in the row");
        QVERIFY(at->x() < 20); // at the leading edge
        QVERIFY(!find(withoutFlag, flag, 24));

        // The row's top-right pixel is taken as its background.
        const QColor background = row.pixelColor(row.width() - 1, 0);
        const QColor ink = screen.list->palette().color(QPalette::Text);
        QFont bold = Style::font(Style::TextStyle::body);
        bold.setWeight(QFont::Bold);
        QFont light = Style::font(Style::TextStyle::body);
        light.setWeight(QFont::Light);
        // The text is matched with a tolerance of 40. The bold name must start right of the
        // 50-pixel flag, and the city right of the name.
        const std::optional<QPoint> name = find(row, textPicture(QStringLiteral("Germany"), bold, ink, background), 40);
        const std::optional<QPoint> city = find(row, textPicture(QStringLiteral("Berlin"), light, ink, background), 40);
        QVERIFY2(name, "the country name in bold is not in the row");
        QVERIFY2(city, "the city in light weight is not in the row");
        QVERIFY(at->x() + 50 < name->x());
        QVERIFY(name->x() < city->x());
        // The city drawn in bold is not found, which shows that the row draws it in the light
        // weight.
        QVERIFY(!find(row, textPicture(QStringLiteral("Berlin"), bold, ink, background), 40));
    }

    // A code from the service names a flag or nothing: never another image of the application.
    void onlyFlagNamesReachTheFlagImages_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("flag"); // the flag image shown, or none
        // The code is lower-cased into the image name, so FR and fr show the same flag.
        QTest::newRow("upper case") << "FR" << "fr";
        QTest::newRow("lower case") << "fr" << "fr";
        QTest::newRow("a part of the United Kingdom") << "GB-SCT" << "gb-sct";
        // Codes that hold path parts, or names outside the flags, show no image.
        QTest::newRow("a symbol's path") << "../symbols/cart" << "";
        QTest::newRow("the application icon's path") << "../icons/korvane-16" << "";
        QTest::newRow("a flag's name with a path after it") << "DE/../x" << "";
        QTest::newRow("the path of a flag") << "../images/de" << "";
        QTest::newRow("the name of the application's artwork") << "LOGO" << "";
        QTest::newRow("empty") << "" << "";
    }
    void onlyFlagNamesReachTheFlagImages()
    {
        QFETCH(QString, code);
        QFETCH(QString, flag);
        RecordingController ctrl;
        ctrl.setRegions({region(1, QStringLiteral("Somewhere"), QStringLiteral("Town"), code),
                         region(2, QStringLiteral("Somewhere"), QStringLiteral("Town"), QStringLiteral("ZZ"))});
        Screen screen(&ctrl);
        QVERIFY(screen.show());
        const QImage row = screen.paintedRow(1);
        const QImage withoutFlag = screen.paintedRow(2);
        if (flag.isEmpty()) {
            // The 50 x 50 frame stays empty: the row is the row of a code with no flag.
            QCOMPARE(row, withoutFlag);
        } else {
            // The expected flag is the asset with that name, found in the row after scaling into
            // 50 x 50 with the same tolerance.
            QImage picture(QStringLiteral(":/assets/images/") + flag + QStringLiteral(".png"), "png");
            QVERIFY(!picture.isNull());
            QVERIFY(find(row, picture.scaled(QSize(50, 50), Qt::KeepAspectRatio, Qt::SmoothTransformation), 24));
        }
    }

    void screenshotOfASearch()
    {
        const QString dir = qEnvironmentVariable("KORVANE_SCREENSHOT_DIR");
        // Runs only when a screenshot directory is given; otherwise the test is skipped.
        if (dir.isEmpty())
            QSKIP("KORVANE_SCREENSHOT_DIR is not set");
        // Stores an id and a server, loads the fixture list, types "an" and saves the window as a
        // PNG.
        Preferences::setConfigId(118);
        Preferences::setServer(QStringLiteral("fr-par.vpn.korvane.io"));
        RecordingController ctrl;
        ctrl.online = true;
        Screen screen(&ctrl);
        screen.window.resize(300, 420);
        QVERIFY(screen.show());
        QTRY_COMPARE(screen.shownIds().size(), 50);
        screen.field->setFocus();
        type(screen.field, QStringLiteral("an"));
        // Lets pending repaints finish before the window is grabbed.
        QTest::qWait(50);
        QVERIFY(screen.window.grab().save(dir + QStringLiteral("/regions-search.png")));
    }
};

// Generates main() for this widget test and runs each private slot in order.
QTEST_MAIN(TstRegionsView)
#include "tst_regions_view.moc"
