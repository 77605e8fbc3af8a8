#pragma once
// CContentsModel: the rows of the contents list.
//
// A row owns nothing: it carries the POSITION of its record in the item list (the only link back
// to the catalog data) and the texts it shows. The name text is shared with the record's name,
// together with the length of the part shown in the first column (a file's name without its
// extension); the extension column is the rest after the dot. Size and date texts are made by
// FormatSizeGrouped and FormatRecordTime when a view asks for them. So a row costs no
// allocation, and a folder of many files fills at once. Rows are shown in the order they were
// appended unless SortRows asks for another; they keep that order as their own for going back.
// It never writes the item list; edits are reported to the owner (see CLabelEditDelegate).

#include "model/clist.h"

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <QVector>

// Column sets of the contents list.
enum : qint32 {
    LIST_MODE_DISKS = 0, // "Disk Name", "Size", "Date"
    LIST_MODE_FILES = 1, // "Filename", "Ext", "Size", "Date"
};

class CIconTable;

class CContentsModel : public QAbstractTableModel
{
    Q_OBJECT

  public:
    struct Row {
        POSITION position = nullptr;
        QString text;            // the record's name
        qint32 nameLength = 0;   // shown name: the first nameLength characters of text
        qint32 image = -1;       // index into the icon table
        bool bExtension = false; // text holds a dot and an extension after the shown name
        bool bFolder = false;    // sorted before the files
        qint32 order = 0;        // place in the order appended
        qint64 size = 0;
        qint64 time = 0;

        QString Name() const { return text.left(nameLength); }
        QString Extension() const { return bExtension ? text.mid(nameLength + 1) : QString(); }
    };

    explicit CContentsModel(QObject* parent = nullptr);

    // The icons that Row::image indexes (not owned; none: rows show no icon).
    void SetImageList(const CIconTable* pImageList) { m_pImageList = pImageList; }

    // Replaces the columns by the set of `mode`; the rows are dropped.
    void SetColumns(qint32 mode, const QStringList& headings);
    qint32 Mode() const { return m_nMode; }

    void Clear();
    // Refilling: BeginFill drops every row, AppendRow adds one, EndFill shows them all at once.
    void BeginFill();
    void AppendRow(Row&& row);
    void EndFill();

    // Shows the rows sorted by `column` (folders first, rows that compare equal in the order
    // appended), or in the order appended for column -1. Kept for later fills of the same
    // column set.
    void SortRows(int column, Qt::SortOrder order);
    int SortColumn() const { return m_nSortColumn; }

    // Drops the given rows (any order, no duplicates).
    void RemoveRows(QVector<int> rows);
    // Replaces the shown texts of one row by those of `shown`.
    void SetRowTexts(int row, const Row& shown);

    const Row& RowAt(int row) const { return m_rows.at(row); }
    POSITION PositionAt(int row) const { return m_rows.at(row).position; }
    // The row that shows the record at `position`, or -1.
    int FindRow(POSITION position) const;

    // The part of the edit text (EditRole) that a label edit starts selected: a file's name
    // without its extension.
    static constexpr int SelectedLengthRole = Qt::UserRole + 1;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  private:
    QVector<Row> m_rows;
    QStringList m_headings;
    // The size and date columns of the current set.
    int SizeColumn() const { return m_nMode == LIST_MODE_FILES ? 2 : 1; }
    void ApplySort();

    const CIconTable* m_pImageList = nullptr;
    qint32 m_nMode = LIST_MODE_DISKS;
    bool m_bFilling = false;
    int m_nSortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    qint32 m_nNextOrder = 0;
};

Q_DECLARE_TYPEINFO(CContentsModel::Row, Q_RELOCATABLE_TYPE);
