#include "ui/CSpaceView.h"

#include "platform/textformat.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QToolTip>

#include <algorithm>
#include <cstdio>

namespace {

constexpr double kMinTileArea = 36.0;  // pixels: below this a child joins the small ones
constexpr int kMargin = 4;
constexpr int kSwatchRoom = 14;  // the colour swatch of a legend row and the space after it
constexpr int kLegendGap = 8;    // between the legend's two columns
constexpr size_t kCachedSummaries = 8;
constexpr int kSliceRecords = 131072;  // records summed between two turns of the event loop
constexpr qint64 kSliceNanoseconds = 16000000;  // at most a frame's time
constexpr qint64 kAheadSliceNanoseconds = 4000000;  // summing ahead for a hidden view: shorter
constexpr int kAheadDelayMs = 200;  // quiet time after the last request before summing ahead

QString ShareText(qint64 size, qint64 total)
{
    return QString::number(total > 0 ? 100.0 * double(size) / double(total) : 0.0, 'f', 1) + QLatin1Char('%');
}

// Black or white text, whichever stands out more on `fill`.
QColor TextColorOn(const QColor& fill)
{
    const double luminance = 0.2126 * fill.redF() + 0.7152 * fill.greenF() + 0.0722 * fill.blueF();
    return luminance > 0.45 ? QColor(Qt::black) : QColor(Qt::white);
}

}  // namespace

CSpaceView::CSpaceView(const CItemList& list, QWidget* parent) : QWidget(parent), m_list(list)
{
    setObjectName(QStringLiteral("spaceView"));
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(120, 120);
    m_bTiming = qEnvironmentVariableIsSet("QUANDREL_SPACE_TIMING");
    m_aheadTimer.setSingleShot(true);
    m_aheadTimer.setInterval(kAheadDelayMs);
    connect(&m_aheadTimer, &QTimer::timeout, this, &CSpaceView::SumAhead);
}

CSpaceView::~CSpaceView()
{
    DropRequest();
}

QColor CSpaceView::GroupColor(int group)
{
    // Okabe-Ito: told apart with the common colour-vision deficiencies, on light and dark themes.
    static const QRgb kColors[KIND_GROUP_COUNT] = {
        0xE69F00,  // video: orange
        0x56B4E9,  // audio: sky blue
        0x009E73,  // images: bluish green
        0xF0E442,  // documents: yellow
        0x0072B2,  // archives: blue
        0xD55E00,  // disc images: vermillion
        0xCC79A7,  // code: reddish purple
        0x999999,  // other: grey
    };
    return QColor(kColors[group >= 0 && group < KIND_GROUP_COUNT ? group : KIND_GROUP_OTHER]);
}

void CSpaceView::SetNode(POSITION node, const QString& label)
{
    m_node = node;
    m_strLabel = label;
    if (!isVisible()) {
        m_bPending = true;
        if (m_bSumAhead) {
            // A summing ahead of another node gives way; the new one waits for a quiet moment.
            if (m_bAhead && m_pSummariser && m_pSummariser->Node() != node)
                DropRequest();
            m_aheadTimer.start();
        }
        return;
    }
    Start();
}

bool CSpaceView::HasSummary(POSITION node) const
{
    return std::any_of(m_cache.begin(), m_cache.end(),
                       [node](const auto& cached) { return cached->position == node; });
}

void CSpaceView::SumAhead()
{
    if (isVisible() || !m_bPending || !m_node || HasSummary(m_node) ||
        (m_pSummariser && m_pSummariser->Node() == m_node))
        return;
    StartSumming(true);
}

void CSpaceView::DropSnapshot()
{
    DropRequest();
    m_aheadTimer.stop();
    m_bSumAhead = true;
    m_cache.clear();
    m_summary = TSpaceSummary();
    m_tiles.clear();
    m_nHover = -1;
    m_node = nullptr;
    update();
}

void CSpaceView::DropRequest()
{
    m_pSummariser.reset();
    m_cursor = nullptr;
    m_bBusy = false;
    m_bAhead = false;
}

void CSpaceView::Start()
{
    m_requestTimer.start();
    m_bPending = false;
    m_aheadTimer.stop();
    if (m_pSummariser && m_pSummariser->Node() == m_node && m_node) {
        // Summed ahead while hidden and not done yet: it goes on at the full pace.
        m_bAhead = false;
        return;
    }
    m_nSumNanoseconds = 0;
    m_nSlices = 0;
    DropRequest();
    ++m_nGeneration;
    if (!m_node) {
        m_summary = TSpaceSummary();
        m_tiles.clear();
        update();
        return;
    }
    for (const auto& cached : m_cache) {
        if (cached->position == m_node) {
            Show(cached);
            return;
        }
    }
    StartSumming(false);
}

// Starts summing m_node: for the view (the first slice at once), or ahead for a hidden view.
void CSpaceView::StartSumming(bool bAhead)
{
    DropRequest();
    ++m_nGeneration;
    m_pSummariser = std::make_unique<CSpaceSummariser>(m_node, m_list.GetAt(m_node).level, 0);
    m_cursor = m_list.Next(m_node);
    m_bBusy = true;
    m_bAhead = bAhead;
    Step();
}

// Sums the next slice of the node's run; the rest follows after the window's pending events. The
// catalogs' changes come on this thread and drop the request (DropSnapshot) before the next
// slice, so the positions held stay valid.
void CSpaceView::Step()
{
    QElapsedTimer slice;
    slice.start();
    bool done = false;
    for (int k = 0; !done; ++k) {
        if (!m_cursor) {
            done = true;
            break;
        }
        const POSITION position = m_cursor;
        const TItem& item = m_list.GetNext(m_cursor);
        done = !m_pSummariser->Add(position, item);
        if ((k & 4095) == 4095 &&
            (k >= kSliceRecords || slice.nsecsElapsed() >= (m_bAhead ? kAheadSliceNanoseconds : kSliceNanoseconds)))
            break;
    }
    m_nSumNanoseconds += slice.nsecsElapsed();
    ++m_nSlices;
    if (!done) {
        QPointer<CSpaceView> self(this);
        QMetaObject::invokeMethod(
            this,
            [self, generation = m_nGeneration] {
                if (self && generation == self->m_nGeneration && self->m_pSummariser)
                    self->Step();
            },
            Qt::QueuedConnection);
        return;
    }
    auto summary = std::make_shared<const TSpaceSummary>(m_pSummariser->Finish());
    const bool bAhead = m_bAhead;
    DropRequest();
    if (m_cache.size() >= kCachedSummaries)
        m_cache.erase(m_cache.begin());
    m_cache.push_back(summary);
    if (bAhead) {
        // Kept for the view; summing ahead is done until the catalogs change again.
        m_bSumAhead = false;
        return;
    }
    Show(summary);
}

// Lays out and paints a summary; Shown follows the paint.
void CSpaceView::Show(const std::shared_ptr<const TSpaceSummary>& summary)
{
    m_summary = *summary;
    Relayout();
    m_bPaintAfterResult = true;
    update();
}

QRect CSpaceView::BarsArea() const
{
    const int line = fontMetrics().height() + 2;
    // A title line and the rows of the legend; the years below them when stacked.
    const int height = line * (1 + m_nLegendRows + (m_bLegendStacked ? 4 : 0)) + kMargin;
    return QRect(kMargin, std::max(kMargin, this->height() - height - kMargin), width() - 2 * kMargin, height);
}

QRect CSpaceView::TreemapArea() const
{
    const QRect bars = BarsArea();
    return QRect(kMargin, kMargin, width() - 2 * kMargin, std::max(0, bars.top() - 2 * kMargin));
}

QString CSpaceView::ShortSize(qint64 size)
{
    static const char* const kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    if (size > -1024 && size < 1024)
        return QString::number(size) + QStringLiteral(" bytes");
    double value = double(size) / 1024.0;
    int unit = 0;
    while ((value >= 1023.5 || value <= -1023.5) && unit < 5) {
        value /= 1024.0;
        ++unit;
    }
    const double magnitude = std::abs(value);
    const int decimals = magnitude >= 99.95 ? 0 : magnitude >= 9.995 ? 1 : 2;
    return QString::number(value, 'f', decimals) + QLatin1Char(' ') + QLatin1String(kUnits[unit]);
}

// Form 0: "Video  1,234,567 (12.3%)"; 1: "Video  1.18 MB (12.3%)"; 2: "Video  12.3%".
QString CSpaceView::LegendText(int cell, int form) const
{
    if (cell >= KIND_GROUP_COUNT)
        return form < 2 ? QStringLiteral("Small entries together") : QStringLiteral("Small entries");
    const qint64 size = m_summary.kinds[size_t(cell)].size;
    const QString share = ShareText(size, m_summary.nSize);
    const QString name = KindGroupName(cell) + QStringLiteral("  ");
    if (form == 2)
        return name + share;
    return name + (form == 0 ? FormatSizeGrouped(size) : ShortSize(size)) + QStringLiteral(" (") + share +
           QLatin1Char(')');
}

// The place of a legend row (swatch and text) in the view.
QRect CSpaceView::LegendCell(int cell) const
{
    const QRect area = BarsArea();
    const int line = fontMetrics().height() + 2;
    const int column = cell / m_nLegendRows;
    const int row = cell % m_nLegendRows;
    const int left = column == 0 ? area.left() : area.left() + m_nLegendColumn + kLegendGap;
    const int width = m_nLegendRows > KIND_GROUP_COUNT || column == 1 ? m_nLegendWidth - (left - area.left())
                                                                       : m_nLegendColumn;
    return QRect(left, area.top() + line * (row + 1), std::max(0, width), line);
}

QStringList CSpaceView::LegendTexts() const
{
    const QFontMetrics metrics = fontMetrics();
    QStringList texts;
    for (int cell = 0; cell <= KIND_GROUP_COUNT; ++cell)
        texts << metrics.elidedText(LegendText(cell, m_nLegendForm), Qt::ElideRight,
                                    LegendCell(cell).width() - kSwatchRoom);
    return texts;
}

// Gives the legend the room its texts need in the longest form that fits: half the width when
// that does, else what the years leave over (room for a few of them); when not even the share
// alone fits beside the years, the legend takes the whole width and the years go below it, and
// when two columns do not fit there either, the legend is one column.
void CSpaceView::LayoutLegend()
{
    const QFontMetrics metrics = fontMetrics();
    const int width = this->width() - 2 * kMargin;
    constexpr int kRows = 5;
    int first[3] = {0, 0, 0}, second[3] = {0, 0, 0}, need[3] = {0, 0, 0};
    for (int form = 0; form < 3; ++form) {
        for (int cell = 0; cell <= KIND_GROUP_COUNT; ++cell) {
            int& widest = cell < kRows ? first[form] : second[form];
            // A few pixels over the advance: eliding measures the text a little wider at times.
            widest = std::max(widest, metrics.horizontalAdvance(LegendText(cell, form)) + kSwatchRoom + 4);
        }
        need[form] = first[form] + kLegendGap + second[form];
    }
    const int yearStep = std::max(metrics.horizontalAdvance(QStringLiteral("8888")) + 4, 8);
    const int years = std::clamp(int(m_summary.years.size()), 1, 4);
    const int half = width / 2;
    const int besideYears = width - std::max(years * yearStep, metrics.horizontalAdvance(QStringLiteral("By year")));
    auto place = [&](int form, bool bStacked, int legendWidth) {
        m_bLegendStacked = bStacked;
        m_nLegendForm = form;
        m_nLegendWidth = legendWidth;
        m_nLegendRows = kRows;
        // The first column as wide as half the legend when the second still fits, else its texts.
        m_nLegendColumn = std::max(first[form], std::min((legendWidth - kLegendGap) / 2,
                                                         legendWidth - kLegendGap - second[form]));
    };
    // In order of preference: sizes before the share alone, beside the years before above them.
    struct TChoice {
        int form;
        bool bStacked;
        int room;
    };
    const TChoice choices[] = {{0, false, half},        {0, false, besideYears}, {1, false, half},
                               {1, false, besideYears}, {1, true, width},        {2, false, besideYears},
                               {2, true, width}};
    for (const TChoice& choice : choices) {
        if (need[choice.form] <= choice.room) {
            place(choice.form, choice.bStacked, choice.bStacked ? width : std::max(half, need[choice.form]));
            return;
        }
    }
    // One column above the years.
    m_bLegendStacked = true;
    m_nLegendForm = std::max(first[1], second[1]) <= width ? 1 : 2;
    m_nLegendWidth = width;
    m_nLegendColumn = width;
    m_nLegendRows = KIND_GROUP_COUNT + 1;
}

void CSpaceView::Relayout()
{
    LayoutLegend();
    std::vector<qint64> sizes;
    for (const TSpaceEntry& child : m_summary.children)
        sizes.push_back(child.size);
    const QRect area = TreemapArea();
    m_tiles.clear();
    for (const TSpaceRect& r : LayoutTreemap(sizes, area.x(), area.y(), area.width(), area.height(), kMinTileArea))
        m_tiles.push_back(TTile{QRectF(r.x, r.y, r.w, r.h), r.index, r.size});
    m_nHover = -1;
}

void CSpaceView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Relayout();
}

void CSpaceView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_bPending)
        Start();
}

int CSpaceView::TileAt(const QPointF& point) const
{
    for (size_t i = 0; i < m_tiles.size(); ++i)
        if (m_tiles[i].rect.contains(point))
            return int(i);
    return -1;
}

void CSpaceView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    if (!m_node) {
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("Select a catalog, disk or folder."));
        return;
    }
    PaintTreemap(painter);
    PaintBars(painter);
    if (m_bPaintAfterResult) {
        m_bPaintAfterResult = false;
        if (m_bTiming)
            std::fprintf(stderr, "space view: painted %lld ms after the selection (summing %lld ms in %d slices)\n",
                         static_cast<long long>(m_requestTimer.elapsed()),
                         static_cast<long long>(m_nSumNanoseconds / 1000000), m_nSlices);
        Q_EMIT Shown();
    }
}

void CSpaceView::PaintTreemap(QPainter& painter)
{
    const QRect area = TreemapArea();
    if (m_tiles.empty()) {
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(area, Qt::AlignCenter,
                         m_bBusy ? QStringLiteral("Adding up...") : QStringLiteral("Nothing here takes space."));
        return;
    }
    const QFontMetrics metrics = fontMetrics();
    const QColor border = palette().color(QPalette::Base);
    for (size_t i = 0; i < m_tiles.size(); ++i) {
        const TTile& tile = m_tiles[i];
        // Edges rounded on their own so that neighbours share them exactly.
        const QRect r(QPoint(qRound(tile.rect.left()), qRound(tile.rect.top())),
                      QPoint(qRound(tile.rect.right()) - 1, qRound(tile.rect.bottom()) - 1));
        const TSpaceEntry* entry = tile.index >= 0 ? &m_summary.children[size_t(tile.index)] : nullptr;
        QColor fill = GroupColor(entry ? entry->group : KIND_GROUP_OTHER);
        if (int(i) == m_nHover)
            fill = fill.lighter(125);
        painter.fillRect(r, fill);
        if (!entry)
            painter.fillRect(r, QBrush(TextColorOn(fill), Qt::BDiagPattern));
        painter.setPen(border);
        painter.drawRect(r.adjusted(0, 0, -1, -1).normalized());
        if (r.width() < 24 || r.height() < metrics.height() + 2)
            continue;
        QString name;
        qint64 size = 0;
        if (entry) {
            name = entry->name.ToString();
            if (entry->kind != ITEM_FILE)
                name += QLatin1Char('/');
            size = entry->size;
        } else {
            name = QStringLiteral("small entries");
            size = tile.size;
        }
        const QRect text = r.adjusted(3, 1, -3, -1);
        painter.setPen(TextColorOn(fill));
        const QString elided = metrics.elidedText(name, Qt::ElideMiddle, text.width());
        if (elided.size() < 2 && name.size() >= 2)
            continue;
        painter.drawText(text, Qt::AlignLeft | Qt::AlignTop, elided);
        if (text.height() >= 2 * metrics.height()) {
            // The bytes as the list shows them, or the short size where they do not fit.
            QString sizeText = FormatSizeGrouped(size);
            if (metrics.horizontalAdvance(sizeText) > text.width())
                sizeText = metrics.elidedText(ShortSize(size), Qt::ElideRight, text.width());
            painter.drawText(text.adjusted(0, metrics.height(), 0, 0), Qt::AlignLeft | Qt::AlignTop, sizeText);
        }
    }
}

void CSpaceView::PaintBars(QPainter& painter)
{
    const QRect area = BarsArea();
    const QFontMetrics metrics = fontMetrics();
    const int line = metrics.height() + 2;
    const QColor textColor = palette().color(QPalette::Text);
    // The years beside the legend, or below it.
    const int legendHeight = line * (1 + m_nLegendRows);
    const QRect years = m_bLegendStacked
                            ? QRect(area.left(), area.top() + legendHeight, area.width(), area.height() - legendHeight)
                            : QRect(area.left() + m_nLegendWidth, area.top(), area.width() - m_nLegendWidth,
                                    area.height());

    // By type: one row per kind group, two columns; it is the legend of the treemap's colours.
    painter.setPen(textColor);
    QFont bold = font();
    bold.setBold(true);
    painter.setFont(bold);
    painter.drawText(QRect(area.left(), area.top(), m_nLegendWidth, line), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("By type"));
    painter.drawText(QRect(years.left(), years.top(), years.width(), line), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("By year"));
    painter.setFont(font());
    const QStringList texts = LegendTexts();
    for (int cell = 0; cell <= KIND_GROUP_COUNT; ++cell) {
        const QRect r = LegendCell(cell);
        const QRect swatch(r.left(), r.top() + (line - 10) / 2, 10, 10);
        const QColor color = GroupColor(cell < KIND_GROUP_COUNT ? cell : KIND_GROUP_OTHER);
        painter.fillRect(swatch, color);
        if (cell == KIND_GROUP_COUNT)
            painter.fillRect(swatch, QBrush(TextColorOn(color), Qt::BDiagPattern));
        painter.setPen(textColor);
        painter.drawRect(swatch.adjusted(0, 0, -1, -1));
        painter.drawText(r.adjusted(kSwatchRoom, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, texts[cell]);
    }

    // By year: a column per year, as many of the latest years as fit.
    const QRect bars = years.adjusted(0, line, 0, 0);
    const int labelHeight = line;
    const int columnStep = std::max(metrics.horizontalAdvance(QStringLiteral("8888")) + 4, 8);
    const int fit = std::max(1, bars.width() / columnStep);
    const auto& list = m_summary.years;
    const size_t first = list.size() > size_t(fit) ? list.size() - size_t(fit) : 0;
    qint64 largest = 1;
    for (size_t i = first; i < list.size(); ++i)
        largest = std::max(largest, list[i].total.size);
    const QColor barColor = palette().color(QPalette::Highlight);
    for (size_t i = first; i < list.size(); ++i) {
        const int x = bars.left() + int(i - first) * columnStep;
        const int barSpace = std::max(0, bars.height() - labelHeight);
        const int height = int(double(list[i].total.size) / double(largest) * barSpace);
        painter.fillRect(QRect(x + 2, bars.top() + barSpace - height, columnStep - 4, height), barColor);
        painter.setPen(textColor);
        painter.drawText(QRect(x, bars.bottom() - labelHeight + 1, columnStep, labelHeight), Qt::AlignCenter,
                         list[i].year > 0 ? QString::number(list[i].year) : QStringLiteral("?"));
    }
}

void CSpaceView::mouseMoveEvent(QMouseEvent* event)
{
    const int hover = TileAt(event->position());
    if (hover != m_nHover) {
        m_nHover = hover;
        update();
    }
    QWidget::mouseMoveEvent(event);
}

bool CSpaceView::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int tile = TileAt(help->pos());
        if (tile < 0) {
            QToolTip::hideText();
            event->ignore();
            return true;
        }
        const TTile& t = m_tiles[size_t(tile)];
        QString text;
        if (t.index >= 0) {
            const TSpaceEntry& entry = m_summary.children[size_t(t.index)];
            QString path = m_strLabel;
            if (!path.isEmpty() && !path.endsWith(QLatin1Char('/')))
                path += QStringLiteral(" / ");
            path += entry.name.ToString();
            if (entry.kind != ITEM_FILE)
                path += QLatin1Char('/');
            text = path + QLatin1Char('\n') + FormatSizeGrouped(entry.size) + QStringLiteral(" bytes, ") +
                   ShareText(entry.size, m_summary.nSize) + QStringLiteral(" of ") + m_strLabel;
        } else {
            text = QStringLiteral("Entries too small to show on their own\n") + FormatSizeGrouped(t.size) +
                   QStringLiteral(" bytes, ") + ShareText(t.size, m_summary.nSize) + QStringLiteral(" of ") + m_strLabel;
        }
        QToolTip::showText(help->globalPos(), text, this);
        return true;
    }
    return QWidget::event(event);
}

void CSpaceView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        const int tile = TileAt(event->position());
        if (tile >= 0 && m_tiles[size_t(tile)].index >= 0) {
            const TSpaceEntry& entry = m_summary.children[size_t(m_tiles[size_t(tile)].index)];
            if (entry.kind != ITEM_FILE)
                Q_EMIT NodeActivated(m_tiles[size_t(tile)].index);
        }
    }
    QWidget::mouseReleaseEvent(event);
}

void CSpaceView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Backspace || (event->key() == Qt::Key_Up && event->modifiers() == Qt::AltModifier)) {
        Q_EMIT GoUp();
        return;
    }
    QWidget::keyPressEvent(event);
}
