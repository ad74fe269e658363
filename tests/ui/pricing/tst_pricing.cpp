/*
 * Tests the pricing sheet through its widgets. Each test first stores or removes an e-mail in the
 * default keychain. It then builds a PricingSheet fixture, which wraps a PricingView in a Sheet
 * over a window and sets the flags on a recording controller. The test shows the sheet and checks
 * labels, visibility, the controller's showPricing flag and the links opened by clicking each
 * card's Get button. initTestCase must load the bundle before any view is built, because the
 * expected links start with its WebHost. The e-mail must be stored before the fixture is made,
 * since the view reads it only once.
 */
#include "core/network/BundleSettings.h"
#include "core/store/Preferences.h"
#include "support/RecordingKorvaneController.h"
#include "ui/PlanRow.h"
#include "ui/PricingView.h"
#include "ui/Screenshot.h"
#include "ui/UrlRecorder.h"
#include "ui/kit/PlainButton.h"
#include "ui/kit/Sheet.h"

#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

namespace {

// Written into the bundle in initTestCase and put in front of every expected checkout link, so
// both places must use this one value.
const QString kWebHost = QStringLiteral("https://www.korvane.test");
// Only this exact text raises the banner; a copy in other letter case or with a trailing space
// must not.
const QString kExpired = QStringLiteral("Your Plan Has Expired");

// A failing QVERIFY here returns only from this helper, so the calling test is marked failed but
// keeps running. Both keychain calls pass only when their return value tests false.
void storeEmail(const std::optional<QString> &email)
{
    // An empty optional removes the entry, so the view then finds no stored e-mail.
    if (email)
        QVERIFY(!Preferences::defaultKeychain().set(*email, QStringLiteral("email"), true));
    else
        QVERIFY(!Preferences::defaultKeychain().remove(QStringLiteral("email"), true));
}

// The pricing sheet over a window, as the main screen shows it.
struct PricingSheet {
    QWidget window;
    RecordingKorvaneController ctrl;
    PricingView *view = nullptr;
    Sheet *sheet = nullptr;

    // The flags are set before the view is built so it starts in that state. The defaults are no
    // trial and an empty subscription, the state before any plan reply.
    explicit PricingSheet(bool trial = false, const QString &subscription = QString())
    {
        window.resize(900, 600);
        ctrl.setIsTrialPossible(trial);
        ctrl.setSubscription(subscription);
        ctrl.setShowPricing(true);
        view = new PricingView(&ctrl);
        sheet = new Sheet(view, &window);
    }

    // Returns whether the sheet got exposed; every test wraps the call in QVERIFY before it
    // touches the widgets.
    bool show()
    {
        window.show();
        sheet->show();
        return QTest::qWaitForWindowExposed(sheet);
    }

    // The tests take the order of this list as card order: month, year, lifetime.
    QList<PlanRow *> rows() const { return view->findChildren<PlanRow *>(); }
    // The links the three "Get" buttons open, clicked in card order.
    QStringList clickedLinks() const
    {
        // Scoped to this call, so the recorder's `opened` list holds only the links from these
        // three clicks, in click order.
        UrlRecorder links({QStringLiteral("https"), QStringLiteral("http")});
        for (PlanRow *row : rows())
            QTest::mouseClick(row->findChild<PlainButton *>(QStringLiteral("getButton")), Qt::LeftButton);
        QStringList texts;
        // The links are compared in fully encoded form; for example, a space in the e-mail must
        // appear as %20.
        for (const QUrl &url : links.opened)
            texts << url.toString(QUrl::FullyEncoded);
        return texts;
    }
};

} // namespace

// The pricing sheet, reading the stored e-mail from the real keyring of the test session.
class TestPricing : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    // Writes a minimal bundle INI into the temporary directory and loads it once for the whole
    // run.
    void initTestCase()
    {
        const QString bundle = m_dir.filePath(QStringLiteral("korvane-bundle.ini"));
        QFile file(bundle);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Service]\nServerPath=http://127.0.0.1:9/api/\nWebHost=" + kWebHost.toUtf8() + "\n");
        file.close();
        QVERIFY(BundleSettings::load(bundle));
    }

    // Removes the e-mail so no test's entry stays in the session keyring after the run.
    void cleanupTestCase() { storeEmail(std::nullopt); }

    void cardsShowTheThreePlansInOrder()
    {
        storeEmail(QStringLiteral("demo@korvane.io"));
        PricingSheet s;
        QVERIFY(s.show());
        const QList<PlanRow *> rows = s.rows();
        QCOMPARE(rows.size(), 3);
        const QStringList names{"1 Month Plan", "1 Year Plan", "Lifetime Plan"};
        const QStringList durations{"1 month", "1 year", "Forever"};
        const QStringList prices{"$2.99", "$29.99", "$249.99"};
        // Every card is expected to list these same four benefits in this order.
        const QStringList benefits{"• 5 devices", "• Unlimited access to all VPN servers", "• 24/7 Technical support",
                                   "• Premium support"};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(rows[i]->findChild<QLabel *>(QStringLiteral("planName"))->text(), names[i]);
            QCOMPARE(rows[i]->findChild<QLabel *>(QStringLiteral("planDuration"))->text(), durations[i]);
            QCOMPARE(rows[i]->findChild<QLabel *>(QStringLiteral("planPrice"))->text(), prices[i]);
            QStringList shown;
            for (QLabel *label : rows[i]->findChildren<QLabel *>(QStringLiteral("planBenefit")))
                shown << label->text();
            QCOMPARE(shown, benefits);
            // The label's text carries three spaces on each side of the word.
            QCOMPARE(rows[i]->findChild<QLabel *>(QStringLiteral("getText"))->text(), QStringLiteral("   Get   "));
            QCOMPARE(rows[i]->findChild<PlainButton *>(QStringLiteral("getButton"))->accessibleName(),
                     QStringLiteral("Get ") + names[i]);
            QVERIFY(rows[i]->isVisible());
        }
        // The cards stand side by side.
        QVERIFY(rows[0]->geometry().right() < rows[1]->geometry().left());
        QVERIFY(rows[1]->geometry().right() < rows[2]->geometry().left());
    }

    // Each row pairs a stored e-mail with the exact encoded form expected in the link. Plus signs
    // and @ stay literal. In the fifth row, space, &, #, % and " become %20, %26, %23, %25 and
    // %22. Non-ASCII letters become their UTF-8 bytes, for example ü becomes %C3%BC.
    void getOpensTheCheckoutLinkWithCodeEmailAndTrial_data()
    {
        QTest::addColumn<std::optional<QString>>("email");
        QTest::addColumn<bool>("trial");
        QTest::addColumn<QString>("emailInLink");

        QTest::newRow("plain e-mail, no trial") << std::optional(QStringLiteral("demo@korvane.io")) << false
                                                << "demo@korvane.io";
        QTest::newRow("trial on every link") << std::optional(QStringLiteral("demo@korvane.io")) << true
                                             << "demo@korvane.io";
        QTest::newRow("plus sign kept") << std::optional(QStringLiteral("a+vpn@korvane.io")) << false
                                        << "a+vpn@korvane.io";
        // With no stored e-mail, the link still carries an empty email= parameter.
        QTest::newRow("no stored e-mail") << std::optional<QString>() << true << "";
        QTest::newRow("characters that cannot stand in a link")
            << std::optional(QStringLiteral("a b&c#d%e\"f@x.io")) << false << "a%20b%26c%23d%25e%22f@x.io";
        QTest::newRow("non-ASCII") << std::optional(QStringLiteral("jürgen@straße.de")) << true
                                   << "j%C3%BCrgen@stra%C3%9Fe.de";
    }

    void getOpensTheCheckoutLinkWithCodeEmailAndTrial()
    {
        QFETCH(std::optional<QString>, email);
        QFETCH(bool, trial);
        QFETCH(QString, emailInLink);

        storeEmail(email);
        PricingSheet s(trial);
        QVERIFY(s.show());
        // With no stored e-mail, the view reports an empty string rather than a null-only value.
        QCOMPARE(s.view->email(), email.value_or(QString()));

        const QString tail = QStringLiteral("&email=") + emailInLink + (trial ? QStringLiteral("&trial=1") : QString());
        const QStringList expected{kWebHost + QStringLiteral("/checkout?plan=1m") + tail,
                                   kWebHost + QStringLiteral("/checkout?plan=1y") + tail,
                                   kWebHost + QStringLiteral("/checkout?plan=lifetime") + tail};
        QCOMPARE(s.clickedLinks(), expected);

        // Every link parses, and its e-mail reads back as stored.
        for (const PricingView::Plan &plan : s.view->plans()) {
            QVERIFY2(plan.purchaseURL.isValid(), qPrintable(plan.purchaseURL.errorString()));
            // Decoding the query gives back the stored e-mail, which shows the encoding
            // round-trips.
            QCOMPARE(QUrlQuery(plan.purchaseURL).queryItemValue(QStringLiteral("email"), QUrl::FullyDecoded),
                     email.value_or(QString()));
        }
        // The sheet stays open.
        QVERIFY(s.ctrl.showPricing());
        QVERIFY(s.sheet->isVisible());
    }

    // The e-mail is replaced after the sheet exists, but the link still carries the first one. The
    // trial flag changed at the same time does reach the link, so only the e-mail is read once, at
    // construction.
    void theEmailIsReadOnceWhenTheSheetIsMade()
    {
        storeEmail(QStringLiteral("first@korvane.io"));
        PricingSheet s;
        QVERIFY(s.show());
        storeEmail(QStringLiteral("second@korvane.io"));
        s.ctrl.setIsTrialPossible(true);
        QVERIFY(s.clickedLinks().first().contains(QStringLiteral("email=first@korvane.io&trial=1")));
    }

    // The subscription text is matched exactly against kExpired; no other text shows the banner.
    void bannerShowsOnlyForTheExpiredPlanText_data()
    {
        QTest::addColumn<QString>("subscription");
        QTest::addColumn<bool>("banner");
        QTest::newRow("expired") << kExpired << true;
        QTest::newRow("before the plan reply") << QString() << false;
        QTest::newRow("active plan") << "Current Plan: Lifetime" << false;
        QTest::newRow("other letter case") << "your plan has expired" << false;
        QTest::newRow("longer text") << kExpired + u' ' << false;
    }

    void bannerShowsOnlyForTheExpiredPlanText()
    {
        QFETCH(QString, subscription);
        QFETCH(bool, banner);

        storeEmail(QStringLiteral("demo@korvane.io"));
        PricingSheet s(false, subscription);
        QVERIFY(s.show());
        // The banner text is fixed; only its visibility follows the subscription.
        auto *label = s.view->findChild<QLabel *>(QStringLiteral("expiredBanner"));
        QCOMPARE(label->isVisible(), banner);
        QCOMPARE(label->text(), QStringLiteral("🚨 Attention! Your plan has expired. To continue using our services, "
                                               "please renew or upgrade now."));
        // The close button stays at the trailing edge either way.
        auto *close = s.view->findChild<PlainButton *>(QStringLiteral("closeButton"));
        // Maps the close button's right edge into view coordinates so it can be compared with the
        // view's width.
        const int closeRight = close->mapTo(s.view, QPoint(close->width(), 0)).x();
        // The gap to the view's trailing edge may be at most 33 px, with or without the banner.
        QVERIFY2(s.view->width() - closeRight <= 2 * 16 + 1, qPrintable(QString::number(s.view->width() - closeRight)));
        for (PlanRow *row : s.rows())
            QVERIFY(row->isVisible());

        // The plan text changes while the sheet is open: the banner follows.
        s.ctrl.setSubscription(banner ? QStringLiteral("Current Plan: Trial") : kExpired);
        QCOMPARE(label->isVisible(), !banner);
    }

    // The trial flag is toggled on a live sheet. The promotion must show only on the second,
    // yearly card, and only while the flag is up. Each link must end with &trial=1 exactly while
    // it is up.
    void trialPromotionOnlyOnTheYearCardAndFollowsTheFlag()
    {
        storeEmail(QStringLiteral("demo@korvane.io"));
        PricingSheet s(false);
        QVERIFY(s.show());
        // Reads visibility again on each call, so it reflects the flag's current value.
        auto promotions = [&] {
            QList<bool> shown;
            for (PlanRow *row : s.rows())
                shown << row->findChild<QLabel *>(QStringLiteral("trialPromotion"))->isVisible();
            return shown;
        };
        QCOMPARE(promotions(), (QList<bool>{false, false, false}));
        for (const QString &link : s.clickedLinks())
            QVERIFY(!link.endsWith(QStringLiteral("&trial=1")));

        s.ctrl.setIsTrialPossible(true);
        QCOMPARE(promotions(), (QList<bool>{false, true, false}));
        QCOMPARE(s.rows()[1]->findChild<QLabel *>(QStringLiteral("trialPromotion"))->text(),
                 QStringLiteral("🎉 7-day Free Trial Promo! 🎉"));
        for (const QString &link : s.clickedLinks())
            QVERIFY(link.endsWith(QStringLiteral("&trial=1")));

        s.ctrl.setIsTrialPossible(false);
        QCOMPARE(promotions(), (QList<bool>{false, false, false}));
    }

    void closeButtonTogglesTheFlag()
    {
        storeEmail(QStringLiteral("demo@korvane.io"));
        PricingSheet s;
        QVERIFY(s.show());
        auto *close = s.view->findChild<PlainButton *>(QStringLiteral("closeButton"));
        QCOMPARE(close->accessibleName(), QStringLiteral("Close"));
        QTest::mouseClick(close, Qt::LeftButton);
        // Clicking close lowers the controller's flag; the sheet's own visibility is not checked
        // here.
        QVERIFY(!s.ctrl.showPricing());
    }

    // Each sheet lives in its own scope and is destroyed before the next is built. The two shots
    // show the trial state and the expired state.
    void screenshots()
    {
        storeEmail(QStringLiteral("demo@korvane.io"));
        {
            PricingSheet s(true, QStringLiteral("Current Plan: Trial"));
            QVERIFY(s.show());
            saveScreenshot(s.sheet, QStringLiteral("pricing"));
        }
        {
            PricingSheet s(false, kExpired);
            QVERIFY(s.show());
            saveScreenshot(s.sheet, QStringLiteral("pricing-expired"));
        }
    }
};

QTEST_MAIN(TestPricing)
#include "tst_pricing.moc"
