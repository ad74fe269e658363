#pragma once

#include "ui/PricingView.h"

#include <QWidget>

class PlainButton;
class QLabel;
class QVBoxLayout;

// One plan's card: name, duration, price, the benefits as bullets, the trial promotion (on
// the one-year plan while a trial is possible) and the "Get" button, which opens the plan's
// checkout link in the browser.
class PlanRow : public QWidget
{
    Q_OBJECT
public:
    PlanRow(const PricingView::Plan &plan, bool isTrialPossible, QWidget *parent = nullptr);

    const PricingView::Plan &plan() const { return m_plan; }
    void setPlan(const PricingView::Plan &plan);
    bool isTrialPossible() const { return m_isTrialPossible; }
    void setIsTrialPossible(bool value);

private:
    void refresh();

    PricingView::Plan m_plan;
    bool m_isTrialPossible;
    QLabel *m_name;
    QLabel *m_duration;
    QLabel *m_price;
    QWidget *m_benefits;
    QLabel *m_promotion;
    PlainButton *m_get;
};
