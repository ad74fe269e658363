#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

class KorvaneController;
class PlanRow;
class QLabel;

// The pricing sheet: the service's three plans side by side, each with a "Get" button that
// opens its checkout page in the browser, and a red banner above them while the plan has
// expired. The stored e-mail is read once, when the sheet is made; the trial flag and the
// plan text are followed while the sheet is open.
class PricingView : public QWidget
{
    Q_OBJECT
public:
    // One plan as a card shows it.
    struct Plan {
        QString name;
        QString duration;
        QString price;
        QUrl purchaseURL;
        QStringList benefits;

        bool operator==(const Plan &) const = default;
    };

    explicit PricingView(KorvaneController *ctrl, QWidget *parent = nullptr);

    // The stored e-mail when the sheet was made; empty when none was stored.
    const QString &email() const { return m_email; }

    // The three plans, their links built afresh from the current trial flag.
    QList<Plan> plans() const;

    // Percent-encodes only what cannot stand in a query value unescaped: controls, blanks,
    // non-ASCII characters (as UTF-8 bytes) and " # % & < > [ \ ] ^ ` { | }. Everything
    // else, a plus sign and the at sign included, stays as it is.
    static QString encodeQueryValue(const QString &value);

private:
    // The checkout link of a plan code: the web host's "/checkout?plan=" + code + "&email="
    // + e-mail, then "&trial=1" while a trial is possible.
    QUrl createPurchaseURL(const QString &plan) const;
    void refresh();

    KorvaneController *m_ctrl;
    QString m_email;
    QWidget *m_banner;
    QList<PlanRow *> m_rows;
};
