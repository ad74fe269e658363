// The whole keystroke in the region list as the user types: the key reaches the search
// field, the list is filtered, its model reset, the chosen row highlighted again, the rows
// laid out and the window painted, inside a QApplication (VPNRegionsView over 10,000 regions,
// a fifth of them with accented names). Each sequence types a word prefix by prefix and then
// clears the field with its clear button. The baseline filters the same 10,000 names with a
// plain QString::contains(term, Qt::CaseInsensitive) loop for the same terms. Sequences and
// their baselines alternate, in pairs; the ratios (whole sequence / its baseline) are
// printed last (goal: within 3x).
//
// The names are folded for searching once per list, on the turn of the event loop after the
// list arrives. Measured on their own: a new list arriving (the list's reset and repaint, then
// the fold), and the first keystroke after it.
//   build/release/bench/bench_region_search [pairs]
// Qt's platform is offscreen unless QT_QPA_PLATFORM says otherwise.
#include "PairedRuns.h"
#include "WidgetBench.h"

#include "core/controllers/KorvaneController.h"
#include "core/controllers/RegionList.h"
#include "core/store/Preferences.h"
#include "ui/VPNRegionsView.h"
#include "ui/kit/PlainButton.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QVBoxLayout>

#include <array>
#include <cstdio>
#include <utility>

namespace {

constexpr double kGoal = 3.0;
constexpr qint64 kChosenId = 100005;

QList<VPNRegion> regions()
{
    // Seven of these 35 places have names with letters beyond ASCII: a fifth.
    const std::array<std::pair<const char *, const char *>, 35> places{{
        {"Germany", "Frankfurt"}, {"France", "Paris"}, {"United States", "New York"},
        {"United Kingdom", "London"}, {"Netherlands", "Amsterdam"}, {"Canada", "Toronto"},
        {"Japan", "Tokyo"}, {"Australia", "Sydney"}, {"Italy", "Milan"}, {"Spain", "Madrid"},
        {"Sweden", "Stockholm"}, {"Norway", "Oslo"}, {"Poland", "Warsaw"}, {"Ireland", "Dublin"},
        {"Singapore", "Singapore"}, {"India", "Mumbai"}, {"South Africa", "Johannesburg"},
        {"Argentina", "Buenos Aires"}, {"Mexico", "Mexico City"}, {"Switzerland", "Geneva"},
        {"Hong Kong", "Hong Kong"}, {"Denmark", "Copenhagen"}, {"Finland", "Helsinki"},
        {"Belgium", "Brussels"}, {"Portugal", "Lisbon"}, {"Czechia", "Prague"}, {"Greece", "Athens"},
        {"Türkiye", "İstanbul"}, {"Österreich", "Wien"}, {"Brazil", "São Paulo"},
        {"Côte d'Ivoire", "Abidjan"}, {"Colombia", "Bogotá"}, {"Sweden", "Malmö"},
        {"Curaçao", "Willemstad"}, {"Romania", "Brașov"},
    }};
    QList<VPNRegion> out;
    out.reserve(10000);
    for (int i = 0; i < 10000; ++i) {
        const auto &[country, city] = places[size_t(i) % places.size()];
        VPNRegion region;
        region.id = 100000 + i;
        region.country_name = QString::fromUtf8(country);
        region.city = QString::fromUtf8(city) + QLatin1Char(' ') + QString::number(i / int(places.size()));
        region.country_code = QStringLiteral("DE");
        out.append(std::move(region));
    }
    // In the order the controller publishes them.
    RegionList::sortByCountryName(out);
    return out;
}

// The region list's own loads and plan requests stay out: the list is the benchmark's.
class OfflineController : public KorvaneController
{
public:
    void loadRegions() override {}
    void showCurrentSubscription() override {}
};

// Counts the paints of a widget.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

struct Screen {
    QWidget window;
    VPNRegionsView *view = nullptr;
    QLineEdit *field = nullptr;
    PlainButton *clear = nullptr;
    QListView *list = nullptr;
    std::unique_ptr<PaintCounter> painted;

    explicit Screen(KorvaneController *ctrl)
    {
        // The main screen's left column.
        window.resize(300, 460);
        auto *layout = new QVBoxLayout(&window);
        view = new VPNRegionsView(ctrl, &window);
        layout->addWidget(view);
        field = view->findChild<QLineEdit *>(QStringLiteral("searchField"));
        clear = view->findChild<PlainButton *>(QStringLiteral("clearSearchButton"));
        list = view->findChild<QListView *>(QStringLiteral("regionList"));
        painted = std::make_unique<PaintCounter>(list->viewport());
        window.show();
        field->setFocus();
        settle();
    }

    // Runs the event loop until the list has been painted after `change`.
    template<typename Change>
    void andPaint(Change change)
    {
        const int before = painted->paints;
        change();
        while (painted->paints == before)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        // What the same pass left (the field's own repaint) belongs to this keystroke too.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }

    void typeKey(QChar c)
    {
        andPaint([&] {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(field, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(field, &release);
        });
    }

    void clearField()
    {
        andPaint([&] { clear->click(); });
    }

    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
};

// The baseline: the positions of the regions whose country name or city contains `term`.
QList<qsizetype> plainFilter(const QList<VPNRegion> &list, const QString &term)
{
    QList<qsizetype> kept;
    kept.reserve(list.size());
    for (qsizetype i = 0; i < list.size(); ++i) {
        const VPNRegion &region = list.at(i);
        if (term.isEmpty() || region.country_name.contains(term, Qt::CaseInsensitive)
            || region.city.contains(term, Qt::CaseInsensitive))
            kept.append(i);
    }
    return kept;
}

} // namespace

int main(int argc, char **argv)
{
    const WidgetBench bench;
    QApplication app(argc, argv);
    const int pairs = PairedRuns::pairs(argc, argv, 30);

    const QList<VPNRegion> list = regions();
    Preferences::setConfigId(kChosenId);
    OfflineController ctrl;
    ctrl.setRegions(list);
    Screen screen(&ctrl);
    if (!screen.field || !screen.clear || !screen.list || screen.list->model()->rowCount() != list.size()) {
        std::fprintf(stderr, "bench_region_search: the region list did not come up\n");
        return 1;
    }

    PairedRuns runs;
    std::size_t keptTotal = 0; // keeps the baseline's work from being optimised away

    auto plainA = [&] {
        return PairedRuns::seconds([&] { keptTotal += size_t(plainFilter(list, QStringLiteral("a")).size()); }) * 1000;
    };
    // A new list arriving: the list's reset and repaint, then the names' fold.
    runs.measure("a new list arriving (reset, repaint, the names' fold)", "QString::contains loop (\"a\")", "ms", pairs,
                 [&] {
                     QList<VPNRegion> fresh = list;
                     fresh.detach();
                     return PairedRuns::seconds([&] {
                         ctrl.setRegions(fresh);
                         Screen::settle();
                     }) * 1000;
                 },
                 plainA);

    // The first keystroke after a new list.
    runs.measure("first keystroke after a new list (\"a\")", "QString::contains loop", "ms", pairs, [&] {
        QList<VPNRegion> fresh = list;
        fresh.detach();
        ctrl.setRegions(fresh);
        Screen::settle();
        const double ms = PairedRuns::seconds([&] { screen.typeKey(u'a'); }) * 1000;
        screen.clearField();
        return ms;
    }, plainA);

    const QStringList words{QStringLiteral("a"), QStringLiteral("par"), QStringLiteral("united st"),
                            QStringLiteral("österreich"), QStringLiteral("são paulo")};
    for (const QString &word : words) {
        // The terms of the sequence: each prefix, then the empty field.
        QStringList terms;
        for (qsizetype n = 1; n <= word.size(); ++n)
            terms.append(word.left(n));
        terms.append(QString());
        auto typed = [&] {
            return PairedRuns::seconds([&] {
                for (QChar c : word)
                    screen.typeKey(c);
                screen.clearField();
            }) * 1000;
        };
        // Once untimed: both sides keep the same regions for the whole word.
        for (QChar c : word)
            screen.typeKey(c);
        if (screen.list->model()->rowCount() != plainFilter(list, word).size()) {
            std::fprintf(stderr, "bench_region_search: the list and the baseline keep different regions for \"%s\"\n",
                         qPrintable(word));
            return 1;
        }
        screen.clearField();
        const std::string name = "typing \"" + word.toStdString() + "\" then clearing (" + std::to_string(terms.size())
            + " keystrokes)";
        runs.measure(name, "QString::contains loop", "ms", pairs, typed, [&] {
            return PairedRuns::seconds([&] {
                for (const QString &term : terms)
                    keptTotal += size_t(plainFilter(list, term).size());
            }) * 1000;
        }, kGoal);
    }
    if (screen.list->model()->rowCount() != list.size() || keptTotal == 0)
        return 1;
    runs.printRatios();
    return runs.complete() ? 0 : 1;
}
