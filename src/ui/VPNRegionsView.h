#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>

#include "core/controllers/KorvaneController.h"
class PlainButton;
class QLineEdit;
class QListView;
class RegionListModel;

// The searchable list of the service's regions: a title, a search field (magnifier at the
// leading edge, a clear button while a term is typed) and one row per region the term keeps.
// The list's highlighted row is the controller's currentRegion. Only a user's choice of a row
// writes it; every delivery of currentRegion that differs from the stored region id hands
// the region to the controller (didSelectRegion), which stores it and connects. A reload of
// the regions or a new search term restores the highlighted row and calls nothing.
// Each time the view is shown it asks the controller, on a later turn of the main loop, to
// load the regions and then the current plan.
class VPNRegionsView : public QWidget
{
    Q_OBJECT
public:
    explicit VPNRegionsView(KorvaneController *ctrl, QWidget *parent = nullptr);

    KorvaneController *ctrl() const { return m_ctrl; }
    QString searchTerm() const;

    // Does nothing; kept for the sheet that the list may one day present.
    void didDismiss() {}

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *makeSearchField();
    QListView *makeList();
    // Runs a change of the model's rows, then highlights currentRegion's row again; the
    // selection changes it makes are not a user's choice.
    template <typename Change>
    void changeRows(Change change);
    void restoreSelection();
    void userSelectionChanged();
    void currentRegionDelivered(std::optional<qint64> regionId);

    QPointer<KorvaneController> m_ctrl;
    bool m_isShowingSheet = false;          // carried only
    std::optional<qint64> m_selection;      // carried only
    RegionListModel *m_model = nullptr;
    QLineEdit *m_searchField = nullptr;
    QWidget *m_clearOverlay = nullptr;
    PlainButton *m_clearButton = nullptr;
    QListView *m_list = nullptr;
    bool m_restoring = false;
};
