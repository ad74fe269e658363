/*
 * Region panel with a title, a search field overlaid with a magnifier and a clear button, and a
 * uniform-row list backed by RegionListModel and painted by VPNRegionRow. Regions and the search
 * term flow into the model. Selection flows both ways: after each model change, and whenever the
 * controller delivers a region, the highlight is restored from the controller's current region,
 * while user selections are written to the controller. m_restoring tells these two apart, so
 * selection changes made in code are not sent back as user choices.
 */
#include "ui/VPNRegionsView.h"

#include "core/controllers/KorvaneController.h"
#include "core/controllers/Observe.h"
#include "core/store/Preferences.h"
#include "ui/RegionListModel.h"
#include "ui/VPNRegionRow.h"
#include "ui/kit/AssetCatalog.h"
#include "ui/kit/ImageView.h"
#include "ui/kit/PlainButton.h"
#include "ui/kit/UniformRowListView.h"
#include "ui/kit/ViewTree.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QShowEvent>
#include <QVBoxLayout>

#include <utility>

using namespace ViewTree;

namespace {

// Both overlay icons use this side, and the field's trailing text margin is derived from it.
constexpr int symbolSide = 14;

ImageView *symbolImage(const char *name)
{
    auto *image = new ImageView(AssetCatalog::symbol(QString::fromLatin1(name), Style::gray())
                                    .pixmap(QSize(symbolSide, symbolSide)));
    image->setFixedSize(symbolSide, symbolSide);
    return image;
}

} // namespace

VPNRegionsView::VPNRegionsView(KorvaneController *ctrl, QWidget *parent)
    : QWidget(parent)
    , m_ctrl(ctrl)
    , m_model(new RegionListModel(this))
{
    auto *title = named(text(QStringLiteral("VPN Regions List:"), Style::font(Style::TextStyle::headline)), "regionsTitle");
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(vstack({
        Child(padding(title, Insets::onlyLeading(10)), Qt::AlignHCenter),
        padding(makeSearchField(), Insets::all(2)),
        makeList(),
    }, Style::defaultSpacing, Qt::Alignment()));

    // Without a controller the list stays empty and selections are never reported.
    if (!m_ctrl)
        return;
    connect(m_ctrl, &KorvaneController::regionsChanged, this, [this](const QList<VPNRegion> &regions) {
        changeRows([&] { m_model->setRegions(regions); });
    });
    // The first load goes through changeRows like later updates, so the current region is
    // highlighted from the start.
    changeRows([&] { m_model->setRegions(m_ctrl->regions()); });
    observe(m_ctrl.data(), &KorvaneController::currentRegion, &KorvaneController::currentRegionChanged, this,
            [this](std::optional<qint64> regionId) { currentRegionDelivered(regionId); });
}

QWidget *VPNRegionsView::makeSearchField()
{
    m_searchField = named(new QLineEdit, "searchField");
    m_searchField->setPlaceholderText(QStringLiteral("Search by country or city..."));
    m_searchField->setAccessibleName(QStringLiteral("Search by country or city"));
    // The field's own clear button is off; the overlaid button below takes its place.
    m_searchField->setClearButtonEnabled(false);
    // Room for the magnifier at the leading edge and the clear button at the trailing edge.
    m_searchField->setTextMargins(30 - 4, 0, symbolSide + 8, 0);

    auto *magnifier = padding(named(symbolImage("magnifyingglass"), "searchMagnifier"), Insets::onlyLeading(10));
    // Clicks on the magnifier pass through to the field beneath it.
    magnifier->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_clearButton = named(new PlainButton(symbolImage("xmark.circle.fill")), "clearSearchButton");
    m_clearButton->setAccessibleLabel(QStringLiteral("Clear search"));
    m_clearOverlay = padding(m_clearButton, Insets::onlyTrailing(8));
    m_clearOverlay->setVisible(false);
    connect(m_clearButton, &QAbstractButton::clicked, m_searchField, [this] {
        // The button hides with the term: typing goes on in the field, not in the list below.
        m_searchField->setFocus(Qt::OtherFocusReason);
        m_searchField->clear();
    });

    connect(m_searchField, &QLineEdit::textChanged, this, [this](const QString &term) {
        m_clearOverlay->setVisible(!term.isEmpty());
        // Every keystroke refilters the model and then restores the highlight.
        changeRows([&] { m_model->setSearchTerm(term); });
    });

    // The magnifier and the clear button lie over the field, in the same cell.
    auto *field = new QWidget;
    auto *grid = new QGridLayout(field);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(m_searchField, 0, 0);
    grid->addWidget(magnifier, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
    grid->addWidget(m_clearOverlay, 0, 0, Qt::AlignRight | Qt::AlignVCenter);
    // The overlays are raised because the field, added first, would otherwise draw over them.
    magnifier->raise();
    m_clearOverlay->raise();
    return field;
}

QListView *VPNRegionsView::makeList()
{
    m_list = named(new UniformRowListView, "regionList");
    // The delegate is parented to the list, so it is deleted with it.
    m_list->setItemDelegate(new VPNRegionRow(m_list));
    m_list->setModel(m_model);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setAccessibleName(QStringLiteral("VPN regions"));
    // The connection must come after setModel, because setModel gives the view a new selection
    // model.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &VPNRegionsView::userSelectionChanged);
    return m_list;
}

QString VPNRegionsView::searchTerm() const
{
    return m_model->searchTerm();
}

template <typename Change>
void VPNRegionsView::changeRows(Change change)
{
    // A model reset clears the selection; neither that nor the restore is a user's choice.
    const bool wasRestoring = std::exchange(m_restoring, true);
    change();
    restoreSelection();
    m_restoring = wasRestoring;
}

void VPNRegionsView::restoreSelection()
{
    const bool wasRestoring = std::exchange(m_restoring, true);
    QItemSelectionModel *selection = m_list->selectionModel();
    const std::optional<qint64> current = m_ctrl ? m_ctrl->currentRegion() : std::nullopt;
    const std::optional<int> row = current ? m_model->rowOf(*current) : std::nullopt;
    if (row) {
        const QModelIndex index = m_model->index(*row);
        // Nothing is done when the current region's row is already the only selection, so no
        // selection signals are emitted.
        if (!selection->isSelected(index) || selection->selectedIndexes().size() != 1) {
            // Restoring the highlight leaves the list where the user scrolled it.
            const bool autoScroll = m_list->hasAutoScroll();
            // Auto-scroll is switched off for this call only and restored to its previous value
            // afterwards.
            m_list->setAutoScroll(false);
            selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
            m_list->setAutoScroll(autoScroll);
        }
    } else if (selection->hasSelection()) {
        selection->clearSelection();
    }
    m_restoring = wasRestoring;
}

void VPNRegionsView::userSelectionChanged()
{
    // Changes made while restoring are ignored.
    if (m_restoring || !m_ctrl)
        return;
    const QModelIndexList rows = m_list->selectionModel()->selectedIndexes();
    if (rows.isEmpty())
        m_ctrl->setCurrentRegion(std::nullopt);
    else
        m_ctrl->setCurrentRegion(rows.first().data(RegionListModel::RegionIdRole).toLongLong());
}

void VPNRegionsView::currentRegionDelivered(std::optional<qint64> regionId)
{
    // The highlight is restored first, so it follows the controller whichever side made the
    // change.
    restoreSelection();
    if (!regionId)
        return;
    // A region equal to the stored config id is not passed to didSelectRegion.
    if (*regionId == Preferences::configId())
        return;
    m_ctrl->didSelectRegion(*regionId);
}

void VPNRegionsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A window coming back from the task bar is no new appearance.
    if (event->spontaneous() || !m_ctrl)
        return;
    // The block belongs to the controller: it runs even when the list went away meanwhile.
    QMetaObject::invokeMethod(m_ctrl.data(), [ctrl = m_ctrl] {
        if (!ctrl)
            return;
        ctrl->loadRegions();
        ctrl->showCurrentSubscription();
    }, Qt::QueuedConnection);
}
