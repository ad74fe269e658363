/*
 * Builds the pricing sheet from a fixed table of three plans and a controller. The constructor
 * lays out a header with the expired banner and a close button above a row of one PlanRow per
 * plan, then observes the controller's trial flag and subscription text. plans() turns the table
 * into Plan values, building each purchase link from the web host, the plan code, the e-mail read
 * at construction and the current trial flag. refresh() shows the banner by the subscription text
 * and pushes freshly built plans and the trial flag into the existing rows.
 */
#include "ui/PricingView.h"

#include "core/controllers/KorvaneController.h"
#include "core/controllers/Observe.h"
#include "core/network/BundleSettings.h"
#include "core/store/Preferences.h"
#include "ui/PlanRow.h"
#include "ui/kit/CloseButton.h"
#include "ui/kit/LightPalette.h"
#include "ui/kit/ViewTree.h"

#include <QLabel>
#include <QVBoxLayout>

using namespace ViewTree;

namespace {

struct PlanEntry {
    const char *name;
    const char *duration;
    const char *price;
    const char *code;
};

// This order is the cards' order from left to right, and refresh() pairs rows with plans by that
// index.
constexpr PlanEntry kPlans[] = {
    {"1 Month Plan", "1 month", "$2.99", "1m"},
    {"1 Year Plan", "1 year", "$29.99", "1y"},
    {"Lifetime Plan", "Forever", "$249.99", "lifetime"},
};

// Every plan gets the same four lines.
QStringList benefits()
{
    return {QStringLiteral("5 devices"), QStringLiteral("Unlimited access to all VPN servers"),
            QStringLiteral("24/7 Technical support"), QStringLiteral("Premium support")};
}

} // namespace

PricingView::PricingView(KorvaneController *ctrl, QWidget *parent)
    : QWidget(parent)
    , m_ctrl(ctrl)
    , m_email(Preferences::email().value_or(QString()))
{
    setObjectName(QStringLiteral("pricingView"));
    // Light whatever colour scheme the desktop uses, like the log-in screen.
    Style::keepLight(this);

    auto *bannerText = named(text(QStringLiteral("🚨 Attention! Your plan has expired. To continue using our services, "
                                                 "please renew or upgrade now."),
                                  Style::font(Style::TextStyle::body, QFont::Bold), Style::red()),
                             "expiredBanner");
    bannerText->setWordWrap(true);
    m_banner = bannerText;
    auto *close = new CloseButton;
    // Flips the controller's pricing flag rather than setting it; nothing in this widget hides
    // itself.
    connect(close, &QAbstractButton::clicked, this, [this] { m_ctrl->setShowPricing(!m_ctrl->showPricing()); });
    auto *header = new QWidget;
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(Insets::horizontal(Style::defaultPadding).margins());
    headerLayout->setSpacing(Style::defaultSpacing);
    headerLayout->addWidget(m_banner, 1);
    headerLayout->addStretch(0);
    headerLayout->addWidget(close, 0, Qt::AlignRight | Qt::AlignVCenter);

    QWidget *cards = named(hstack({}, 20), "planCards");
    const QList<Plan> current = plans();
    for (const Plan &plan : current) {
        auto *row = new PlanRow(plan, m_ctrl->isTrialPossible());
        m_rows << row;
        append(cards, {row});
    }

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(Insets::all(Style::defaultPadding).margins());
    layout->setSpacing(20);
    layout->addWidget(header);
    layout->addWidget(cards, 0, Qt::AlignHCenter);

    // Either change rebuilds every plan, links included, and reapplies the trial flag; the passed
    // value is ignored and refresh() reads the controller again.
    observe(m_ctrl, &KorvaneController::isTrialPossible, &KorvaneController::isTrialPossibleChanged, this,
            [this](bool) { refresh(); });
    observe(m_ctrl, &KorvaneController::subscription, &KorvaneController::subscriptionChanged, this,
            [this](const QString &) { refresh(); });
}

QList<PricingView::Plan> PricingView::plans() const
{
    QList<Plan> list;
    for (const PlanEntry &entry : kPlans) {
        list.append({QString::fromUtf8(entry.name), QString::fromUtf8(entry.duration), QString::fromUtf8(entry.price),
                     createPurchaseURL(QString::fromUtf8(entry.code)), benefits()});
    }
    return list;
}

QString PricingView::encodeQueryValue(const QString &value)
{
    // Sub-delimiters other than "&", and ":", "@", "/" and "?", may stand in a query as
    // they are; letters, digits and "-._~" are never encoded.
    return QString::fromLatin1(QUrl::toPercentEncoding(value, QByteArrayLiteral("!$'()*+,;=:@/?")));
}

QUrl PricingView::createPurchaseURL(const QString &plan) const
{
    QString link = BundleSettings::webHost() + QStringLiteral("/checkout?plan=") + plan + QStringLiteral("&email=")
        + encodeQueryValue(m_email);
    if (m_ctrl->isTrialPossible())
        link += QStringLiteral("&trial=1");
    return QUrl(link, QUrl::StrictMode);
}

void PricingView::refresh()
{
    // The banner shows only when the subscription text equals the controller's expired text
    // exactly.
    m_banner->setVisible(m_ctrl->subscription() == KorvaneController::planExpiredText());
    const QList<Plan> current = plans();
    const bool trial = m_ctrl->isTrialPossible();
    // Pairs rows and plans by index up to the shorter list; both come from the same table, so
    // their lengths agree.
    for (qsizetype i = 0; i < m_rows.size() && i < current.size(); ++i) {
        m_rows[i]->setPlan(current[i]);
        m_rows[i]->setIsTrialPossible(trial);
    }
}
