/*
 * Presents the regions kept by the search term as list rows. setRegions and setSearchTerm reset
 * the model around refilter(), which stores in m_shown the indices of the kept regions; rowCount,
 * data, regionAt and rowOf all read through those indices. The folded names used for searching are
 * made lazily by folds(), either at once when a term needs them or on a queued call after a list
 * arrives, and they are dropped whenever the list changes.
 */
#include "ui/RegionListModel.h"

#include "ui/RegionSearch.h"

RegionListModel::RegionListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void RegionListModel::setRegions(const QList<VPNRegion> &regions)
{
    beginResetModel();
    m_regions = regions;
    m_ids.resize(m_regions.size());
    for (qsizetype i = 0; i < m_regions.size(); ++i)
        m_ids[i] = m_regions.at(i).id;
    // The old folds belong to the old list; refilter() makes new ones at once when a term is set,
    // otherwise the queued call below does.
    m_folds.reset();
    refilter();
    endResetModel();
    if (!m_folds)
        foldLater();
}

void RegionListModel::foldLater()
{
    // Several lists published in one turn queue a single fold, which folds whatever list is
    // current when it runs.
    if (m_foldQueued)
        return;
    m_foldQueued = true;
    QMetaObject::invokeMethod(this, [this] {
        m_foldQueued = false;
        folds(RegionSearch::isTurkic(QLocale()));
    }, Qt::QueuedConnection);
}

const RegionNameFolds &RegionListModel::folds(bool turkic)
{
    // Rebuilt when missing or when the case rules asked for differ from those they were made with,
    // as after a switch to a Turkish locale.
    if (!m_folds || m_folds->turkic() != turkic)
        m_folds = RegionNameFolds(m_regions, turkic);
    return *m_folds;
}

void RegionListModel::setSearchTerm(const QString &term)
{
    if (term == m_term)
        return;
    beginResetModel();
    m_term = term;
    refilter();
    endResetModel();
}

void RegionListModel::refilter()
{
    const RegionSearch search(m_term);
    // The folds follow the list and the locale's case rules; an empty term needs none.
    m_shown = m_term.isEmpty() ? search.filter(m_regions) : search.filter(folds(search.turkic()));
}

int RegionListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_shown.size());
}

const VPNRegion &RegionListModel::regionAt(int row) const
{
    // m_shown holds indices into m_regions in list order; row must be below rowCount().
    return m_regions.at(m_shown.at(row));
}

std::optional<int> RegionListModel::rowOf(qint64 regionId) const
{
    // A linear scan of the shown rows only, so a region the term filters out gives no value.
    for (int row = 0; row < m_shown.size(); ++row) {
        if (m_ids.at(m_shown.at(row)) == regionId)
            return row;
    }
    return std::nullopt;
}

QVariant RegionListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_shown.size())
        return {};
    const VPNRegion &region = regionAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        // One line for readers: the optimal region's two-line name joined by a blank.
        return QString(region.country_name + QLatin1Char(' ') + region.city).replace(QLatin1Char('\n'), QLatin1Char(' '));
    case RegionIdRole:
        return region.id;
    case CountryNameRole:
        return region.country_name;
    case CityRole:
        return region.city;
    case CountryCodeRole:
        return region.country_code;
    default:
        return {};
    }
}

QHash<int, QByteArray> RegionListModel::roleNames() const
{
    // Adds names for the custom roles beside the standard ones, so they can be read by name, as
    // from QML.
    auto names = QAbstractListModel::roleNames();
    names.insert(RegionIdRole, "regionId");
    names.insert(CountryNameRole, "countryName");
    names.insert(CityRole, "city");
    names.insert(CountryCodeRole, "countryCode");
    return names;
}
