#pragma once
// CSpaceView: the "Space" view of the Contents area. For the node selected in the tree it draws
// the treemap of the node's children (colours by kind of file, names on the rectangles that can
// hold them), and below it the bytes by kind of file (which is also the legend of every colour)
// and by year.
//
// The summary is computed from the live item list on this (the user-interface) thread a slice of
// records at a time, the window's events handled between slices, so that a disk of millions of
// records never blocks the window and no copy of the list is needed. A newer request, or a change
// of the catalogs (DropSnapshot), drops the one under way. After a change of the catalogs (a load,
// say) the node selected then is summed ahead while the view is hidden, in short slices once the
// window has been idle for a moment, so that switching the view on finds its summary ready.
// Clicking a folder's or disk's rectangle asks for that node (NodeActivated); Backspace asks for
// the parent (GoUp). Hovering shows a rectangle's path, size and share.

#include "model/space.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <memory>

class CSpaceView : public QWidget {
    Q_OBJECT

public:
    // `list` is the item list of the window; it must outlive the view.
    explicit CSpaceView(const CItemList& list, QWidget* parent = nullptr);
    ~CSpaceView() override;

    // Shows `node` (none: nothing), named `label` ("catalog / disk / folder/") in the tooltips.
    // While the view is hidden the request waits until it is shown, except for the summing ahead
    // of the first node after a change of the catalogs.
    void SetNode(POSITION node, const QString& label);
    // The catalogs changed: the summaries and the shown positions are dropped, and the current
    // node (when still there, SetNode again) is computed anew.
    void DropSnapshot();

    // What is drawn, for tests: the rectangles in widget pixels and the summary they come from.
    struct TTile {
        QRectF rect;
        int index = -1;  // into Summary().children; -1 for the small children together
        qint64 size = 0;
    };
    const std::vector<TTile>& Tiles() const { return m_tiles; }
    const TSpaceSummary& Summary() const { return m_summary; }
    bool IsBusy() const { return m_bBusy; }
    // Whether the summary of `node` is at hand (drawn at once when asked for).
    bool HasSummary(POSITION node) const;
    // The colour of a kind group, and the pattern-filled colour of the merged small children.
    static QColor GroupColor(int group);
    // The texts of the by-type legend as drawn, one per kind group then the small entries.
    QStringList LegendTexts() const;
    // Sizes too long for their room: three significant digits in units of 1024 ("7.08 TB").
    static QString ShortSize(qint64 size);

Q_SIGNALS:
    // The child at this index of Summary().children was clicked (a folder, disk or catalog).
    void NodeActivated(int nChild);
    void GoUp();
    // A summary has been drawn for the node last asked for.
    void Shown();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    void Start();
    void StartSumming(bool bAhead);
    void SumAhead();
    void Step();
    void DropRequest();
    void Relayout();
    void Show(const std::shared_ptr<const TSpaceSummary>& summary);
    QRect TreemapArea() const;
    QRect BarsArea() const;
    void LayoutLegend();
    QString LegendText(int cell, int form) const;
    int TileAt(const QPointF& point) const;
    void PaintTreemap(QPainter& painter);
    void PaintBars(QPainter& painter);

    const CItemList& m_list;
    std::unique_ptr<CSpaceSummariser> m_pSummariser;  // the request under way
    POSITION m_cursor = nullptr;                      // its next record
    quint64 m_nGeneration = 0;

    POSITION m_node = nullptr;
    QString m_strLabel;
    bool m_bPending = false;  // a request waits for the view to be shown
    bool m_bBusy = false;
    bool m_bAhead = false;    // the request under way sums ahead for a hidden view
    bool m_bSumAhead = false; // the catalogs changed: sum the next node asked for ahead
    QTimer m_aheadTimer;      // waits for a quiet moment before summing ahead
    bool m_bTiming = false;   // report the time from a request to its paint (QUANDREL_SPACE_TIMING)
    bool m_bPaintAfterResult = false;
    QElapsedTimer m_requestTimer;
    qint64 m_nSumNanoseconds = 0;  // time spent summing for the last request, and in how many slices
    int m_nSlices = 0;

    TSpaceSummary m_summary;
    std::vector<TTile> m_tiles;
    // The last few summaries, newest last, so that going back up is shown at once.
    std::vector<std::shared_ptr<const TSpaceSummary>> m_cache;
    int m_nHover = -1;

    // The by-type legend: beside the years, or above them when the view is too narrow for both;
    // its texts in the longest form that fits (bytes, short size, share only), in two columns of
    // five rows (the first as wide as its texts need) or, narrower still, in one column.
    bool m_bLegendStacked = false;
    int m_nLegendWidth = 0;
    int m_nLegendColumn = 0;  // the width of the first column (swatches included)
    int m_nLegendRows = 5;
    int m_nLegendForm = 0;
    QRect LegendCell(int cell) const;
};
