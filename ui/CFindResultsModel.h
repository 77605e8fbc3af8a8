#pragma once
// CFindResultsModel: the find panel's hits as rows of a results view (CResultsView).

#include "model/search.h"
#include "ui/CResultsView.h"

#include <QAbstractTableModel>

#include <vector>

// The hits of the last search, in list order. Texts are made when a view asks for them, so a
// result of any size is shown at once. The POSITIONs are only as fresh as the search's snapshot:
// the owner clears the model whenever the catalogs change.
class CFindResultsModel : public QAbstractTableModel
{
    Q_OBJECT

  public:
    explicit CFindResultsModel(QObject* parent = nullptr);

    // Both return the hits they replace, for the caller to free where it suits (a large result
    // takes a while to free).
    std::vector<TSearchHit> SetHits(std::vector<TSearchHit>&& hits);
    std::vector<TSearchHit> Clear();
    // The hit shown in `row` (sorted or not).
    const TSearchHit& HitAt(int row) const { return m_hits.at(m_shown.at(static_cast<size_t>(row))); }
    // The place in list order of the hit shown in `row`.
    size_t HitIndexAt(int row) const { return static_cast<size_t>(m_shown.at(static_cast<size_t>(row))); }
    // Shows the hits sorted by `column` (folders first, equal ones in list order), or in list
    // order for column -1. Kept for the next search.
    void SortHits(int column, Qt::SortOrder order);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  private:
    void ApplySort();

    std::vector<TSearchHit> m_hits; // in list order
    std::vector<int> m_shown;       // index into m_hits of each row
    int m_nSortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};
