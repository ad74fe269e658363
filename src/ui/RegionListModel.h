#pragma once

#include "core/models/VPNRegion.h"
#include "ui/RegionNameFolds.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>

#include <optional>

// The rows of the region list: the controller's regions that the search term keeps, in the
// controller's order, one row per region, identified by the region's id. Every change of the
// regions or of the term resets the model (which clears a view's selection: the view
// restores it).
// The names are folded for searching once per list: on a later turn of the event loop after
// the list arrives (a load publishes it several times in one turn), or at once when a term is
// typed before that.
class RegionListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        RegionIdRole = Qt::UserRole + 1, // qint64
        CountryNameRole,                 // QString, verbatim
        CityRole,                        // QString, verbatim
        CountryCodeRole,                 // QString, as received
    };

    explicit RegionListModel(QObject *parent = nullptr);

    void setRegions(const QList<VPNRegion> &regions);
    void setSearchTerm(const QString &term);
    const QString &searchTerm() const { return m_term; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    const VPNRegion &regionAt(int row) const;
    // The row showing the region with that id, or no value.
    std::optional<int> rowOf(qint64 regionId) const;

private:
    void refilter();
    // The folds of the names under the present locale's case rules, made now if need be.
    const RegionNameFolds &folds(bool turkic);
    void foldLater();

    QList<VPNRegion> m_regions;
    QList<qint64> m_ids;                    // the regions' ids, in list order
    std::optional<RegionNameFolds> m_folds; // the regions' names for searching
    bool m_foldQueued = false;
    QList<qsizetype> m_shown;
    QString m_term;
};
