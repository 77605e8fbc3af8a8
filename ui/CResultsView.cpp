/*
 * Supplies the cell data and headings for lists of search hits, and a tree view that shows them.
 * FindHitData and FindColumnHeader map TSearchHit fields and kResultColumns to item roles, with
 * Size right-aligned in both. CResultsView gives each column a starting width from its character
 * count and lets Name stretch. It turns activation into HitActivated through its hit lookup, and
 * FitColumns later resizes the columns from the hits themselves. CStatusLine is a wrapping
 * plain-text label that shows errors in red.
 */
#include "ui/CResultsView.h"

#include "model/record_text.h"
#include "platform/textformat.h"
#include "ui/CIconTable.h"
#include "ui/ListColumns.h"

#include <QHeaderView>
#include <QStyle>

#include <utility>

namespace
{

// A column's heading and its starting width, counted in average character widths.
struct CResultColumn {
    const char* heading;
    int widthInChars;
};
// Indexed by the FIND_COLUMN_ values, so its order must match theirs.
constexpr CResultColumn kResultColumns[FIND_COLUMN_COUNT] = {
    {"Name", 26}, {"Path", 30}, {"Disk", 14}, {"Catalog", 14}, {"Size", 13}, {"Date", 24},
};

} // namespace

QVariant FindHitData(const TSearchHit& hit, int column, int role)
{
    // Only the Name column has an icon: the folder icon for ITEM_FOLDER hits, otherwise the icon
    // for the name's extension.
    if (role == Qt::DecorationRole) {
        if (column != FIND_COLUMN_NAME)
            return {};
        CIconTable& icons = CIconTable::Instance();
        const int image = hit.kind == ITEM_FOLDER
                              ? icons.FolderIcon(false)
                              : icons.FileIconForExtension(ExtractFileExtension(hit.name));
        return icons.Icon(image);
    }
    // Right-aligned sizes line up their digits, matching the Size heading's alignment.
    if (role == Qt::TextAlignmentRole && column == FIND_COLUMN_SIZE)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    switch (column) {
    case FIND_COLUMN_NAME:
        return hit.name.ToString();
    case FIND_COLUMN_PATH:
        return hit.path;
    case FIND_COLUMN_DISK:
        return hit.disk;
    case FIND_COLUMN_CATALOG:
        return hit.catalog;
    case FIND_COLUMN_SIZE:
        // Sizes are grouped the same way as in the contents list.
        return FormatSizeGrouped(hit.size);
    case FIND_COLUMN_DATE:
        return FormatRecordTime(hit.kind, hit.time);
    default:
        return {};
    }
}

QVariant FindColumnHeader(int section, Qt::Orientation orientation, int role)
{
    // A vertical header or a section out of range gets no data.
    if (orientation != Qt::Horizontal || section < 0 || section >= FIND_COLUMN_COUNT)
        return {};
    if (role == Qt::DisplayRole)
        return QString::fromLatin1(kResultColumns[section].heading);
    if (role == Qt::TextAlignmentRole) {
        const Qt::Alignment horizontal = section == FIND_COLUMN_SIZE ? Qt::AlignRight : Qt::AlignLeft;
        return QVariant::fromValue(horizontal | Qt::AlignVCenter);
    }
    return {};
}

// ---------------------------------------------------------------------------------------------
// View

CResultsView::CResultsView(QAbstractItemModel* model, HitLookup hitAt, QWidget* parent)
    : QTreeView(parent), m_hitAt(std::move(hitAt))
{
    setModel(model);
    setUniformRowHeights(true); // rows are not measured one by one
    setSortingEnabled(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    header()->setSectionsMovable(false);
    header()->setStretchLastSection(false);
    const int iconExtent = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    setIconSize(QSize(iconExtent, iconExtent));
    const int charWidth = fontMetrics().averageCharWidth();
    // Example: with an average character width of 7, Name starts at 26 × 7 = 182 pixels, and
    // m_nNaturalWidth adds up all six such widths.
    for (int column = 0; column < FIND_COLUMN_COUNT; ++column) {
        header()->resizeSection(column, kResultColumns[column].widthInChars * charWidth);
        m_nNaturalWidth += kResultColumns[column].widthInChars * charWidth;
    }
    // Name takes whatever width the other columns leave, so FitColumns sizes only Path onward.
    header()->setSectionResizeMode(FIND_COLUMN_NAME, QHeaderView::Stretch);
    // A path too long for its column keeps its start and its end.
    setTextElideMode(Qt::ElideMiddle);

    connect(this, &QAbstractItemView::activated, this, [this](const QModelIndex& index) {
        // The lookup returns null for an index without a hit, and then no signal is sent.
        if (const TSearchHit* hit = m_hitAt(index))
            Q_EMIT HitActivated(index, *hit);
    });
}

void CResultsView::EnableSortCycle(std::function<void(int nColumn, Qt::SortOrder order)> sort)
{
    new CHeaderSortCycle(header(), std::move(sort));
}

void CResultsView::FitColumns(int nRows, const RowHit& hitAt)
{
    // The longest text of each column (by length; the widest in practice), then its width.
    QString longest[FIND_COLUMN_COUNT];
    // Name is measured separately below, because its text has to be converted from the record's
    // name type.
    for (int row = 0; row < nRows; ++row) {
        const TSearchHit& hit = hitAt(row);
        for (const auto& [column, text] : {std::pair<int, const QString*>{FIND_COLUMN_PATH, &hit.path},
                                           {FIND_COLUMN_DISK, &hit.disk},
                                           {FIND_COLUMN_CATALOG, &hit.catalog}}) {
            if (text->size() > longest[column].size())
                longest[column] = *text;
        }
    }
    // Size and Date are measured from sample texts rather than from the hits.
    longest[FIND_COLUMN_SIZE] = SizeColumnSample();
    longest[FIND_COLUMN_DATE] = DateColumnSample();
    int longestNameRow = -1;
    for (int row = 0; row < nRows; ++row) {
        // Only a strictly longer name replaces the current one, so the first of equal-length names
        // is kept.
        if (longestNameRow < 0 || hitAt(row).name.size() > hitAt(longestNameRow).name.size())
            longestNameRow = row;
    }
    // With no rows the name's width is that of an empty string.
    const QString longestName = longestNameRow >= 0 ? QString(hitAt(longestNameRow).name) : QString();
    QHeaderView* const heading = header();
    const int arrow = style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, heading);
    int widths[FIND_COLUMN_COUNT] = {};
    int minimum[FIND_COLUMN_COUNT] = {};
    int others = 0;
    for (int column = FIND_COLUMN_PATH; column < FIND_COLUMN_COUNT; ++column) {
        const QString title = QString::fromLatin1(kResultColumns[column].heading);
        // A column is never narrower than its heading plus the header's sort arrow.
        minimum[column] = FitColumnWidth(this, title) + arrow;
        widths[column] = qMax(FitColumnWidth(this, longest[column]), minimum[column]);
        if (column != FIND_COLUMN_PATH)
            others += widths[column];
    }
    // The name (which takes the spare width) keeps at least what it needs, up to a third of the
    // view; a long path gives way and is elided in the middle, so Size and Date stay in view.
    const int view = viewport()->width();
    const int icon = iconSize().width() + 8;
    const int nameWanted = qMin(FitColumnWidth(this, longestName) + icon, view / 3);
    // Example: view 900, nameWanted 200, others 300 and a wanted path of 500 give min(500, 400) =
    // 400. In a 400-wide view the room is -100, so Path falls back to its minimum.
    widths[FIND_COLUMN_PATH] = qMax(minimum[FIND_COLUMN_PATH], qMin(widths[FIND_COLUMN_PATH], view - nameWanted - others));
    // Name is left out here, since its stretch mode takes the remaining width.
    for (int column = FIND_COLUMN_PATH; column < FIND_COLUMN_COUNT; ++column)
        heading->resizeSection(column, widths[column]);
}

// ---------------------------------------------------------------------------------------------
// Status line

CStatusLine::CStatusLine(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
}

void CStatusLine::Show(const QString& text, bool bError)
{
    // Starting from the parent's palette on every call drops an earlier error's red when the next
    // text is not an error.
    QPalette palette = parentWidget()->palette();
    if (bError)
        palette.setColor(QPalette::WindowText, QColor(0xc0, 0x00, 0x00));
    setPalette(palette);
    setText(text);
}
