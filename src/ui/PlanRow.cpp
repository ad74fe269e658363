/*
 * Builds one plan's card from a PricingView::Plan and keeps it in step with later plans and trial
 * flags. The constructor lays out the labels, an empty benefits column, the trial promotion and a
 * blue capsule button with a soft shadow inside a stroked card, then calls refresh(). setPlan and
 * setIsTrialPossible only store their value and call refresh(), which rewrites the labels,
 * rebuilds the bullets when their text changes, shows or hides the promotion and names the button
 * for assistive technology. A click on the button opens the current plan's purchase link in the
 * browser.
 */
#include "ui/PlanRow.h"

#include "ui/kit/DecoratedBox.h"
#include "ui/kit/PlainButton.h"
#include "ui/kit/ViewTree.h"

#include <QDesktopServices>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QVBoxLayout>

using namespace ViewTree;

namespace {

// Must equal the name of the one-year entry in PricingView's plan table, character for character,
// or the promotion never shows.
const QString kTrialPlan = QStringLiteral("1 Year Plan");

} // namespace

PlanRow::PlanRow(const PricingView::Plan &plan, bool isTrialPossible, QWidget *parent)
    : QWidget(parent)
    , m_plan(plan)
    , m_isTrialPossible(isTrialPossible)
{
    setObjectName(QStringLiteral("planRow"));

    // The labels start empty; the refresh() at the end of the constructor gives them the plan's
    // text.
    m_name = named(text(QString(), Style::font(Style::TextStyle::headline)), "planName");
    m_duration = named(text(QString(), Style::font(Style::TextStyle::body)), "planDuration");
    m_price = named(text(QString(), Style::font(Style::TextStyle::title)), "planPrice");
    m_benefits = vstack({}, 10);
    m_promotion = named(text(QStringLiteral("🎉 7-day Free Trial Promo! 🎉"),
                             Style::font(Style::TextStyle::subheadline, QFont::Bold), Style::green()),
                        "trialPromotion");

    // The "Get" capsule, 50 high, with a soft shadow; the card stays open after a click.
    auto *getText = named(text(QStringLiteral("   Get   "), Style::font(Style::TextStyle::body), Style::white()), "getText");
    auto *capsule = new DecoratedBox(padding(getText, Insets::all(Style::defaultPadding)),
                                     {.fill = Style::blue(), .stroke = std::nullopt, .lineWidth = 1, .cornerRadius = 0,
                                      .capsule = true});
    m_get = named(new PlainButton(capsule), "getButton");
    auto *get = m_get;
    get->setFixedHeight(50);
    auto *shadow = new QGraphicsDropShadowEffect(get);
    // 0.33 of full opacity, which rounds to an alpha of 84 out of 255.
    shadow->setColor(QColor(0, 0, 0, qRound(0.33 * 255)));
    shadow->setBlurRadius(10);
    shadow->setOffset(0, 0);
    get->setGraphicsEffect(shadow);
    // The lambda reads m_plan at click time, so a link changed through setPlan is used without
    // reconnecting.
    connect(get, &QAbstractButton::clicked, this, [this] { QDesktopServices::openUrl(m_plan.purchaseURL); });

    QWidget *content = vstack({m_name, m_duration, m_price, m_benefits, m_promotion, get}, 10);
    auto *card = new DecoratedBox(padding(content, Insets::all(Style::defaultPadding)),
                                  {.fill = std::nullopt, .stroke = Style::blue(), .lineWidth = 2, .cornerRadius = 8});
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(card);
    refresh();
}

void PlanRow::setPlan(const PricingView::Plan &plan)
{
    m_plan = plan;
    refresh();
}

void PlanRow::setIsTrialPossible(bool value)
{
    m_isTrialPossible = value;
    refresh();
}

void PlanRow::refresh()
{
    m_name->setText(m_plan.name);
    m_duration->setText(m_plan.duration);
    m_price->setText(m_plan.price);
    // The labels already in the benefits column are compared by their bullet text, so an unchanged
    // list is left as it is; if any text or the count differs, all of them are deleted and remade
    // in the plan's order.
    const QList<QLabel *> shown = m_benefits->findChildren<QLabel *>(Qt::FindDirectChildrenOnly);
    QStringList current;
    for (const QLabel *label : shown)
        current << label->text();
    QStringList wanted;
    for (const QString &benefit : m_plan.benefits)
        wanted << QStringLiteral("• ") + benefit;
    if (current != wanted) {
        qDeleteAll(shown);
        for (const QString &line : wanted)
            append(m_benefits, {named(text(line, Style::font(Style::TextStyle::footnote)), "planBenefit")});
    }
    // Shown only when both hold: the 1 Month Plan never shows it, and the 1 Year Plan hides it
    // once the trial flag turns false.
    m_promotion->setVisible(m_isTrialPossible && m_plan.name == kTrialPlan);
    // Three cards have a "Get" button each: assistive technology names the plan too.
    m_get->setAccessibleName(QStringLiteral("Get ") + m_plan.name);
}
