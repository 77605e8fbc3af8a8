// Renders the main window with a small sample catalog into a PNG file:
//     quandrel_screenshot OUTPUT.png
// Run it on the offscreen platform (QT_QPA_PLATFORM=offscreen) for a result that does not
// depend on a desktop; scripts/screenshot does that.

#include "platform/filetime.h"
#include "ui/CQuandrelDlg.h"
#include "ui/Settings.h"

#include <QHeaderView>
#include <QTemporaryDir>

#include <QApplication>
#include <QImage>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <cstdio>

namespace
{

struct CSampleRecord {
    qint32 level;
    qint32 kind;
    const char* name;
    qint64 size; // files only; the others get the total beneath them
    qint64 unixTime;
};

constexpr CSampleRecord kSample[] = {
    {0, ITEM_CATALOG, "Archive", 0, 1718000000},
    {1, ITEM_DISK, "Disk 001", 0, 1718000400},
    {2, ITEM_FOLDER, "Documents", 0, 1717500000},
    {3, ITEM_FOLDER, "Reports", 0, 1717400000},
    {4, ITEM_FILE, "2024-q1.pdf", 482113, 1712000000},
    {4, ITEM_FILE, "2024-q2.pdf", 501877, 1716000000},
    {3, ITEM_FOLDER, "Letters", 0, 1717300000},
    {4, ITEM_FILE, "landlord.odt", 23911, 1710000000},
    {3, ITEM_FILE, "budget.xlsx", 88064, 1717450000},
    {3, ITEM_FILE, "notes.txt", 4127, 1717480000},
    {3, ITEM_FILE, "passport-scan.jpg", 1835008, 1690000000},
    {3, ITEM_FILE, "archive.tar.gz", 10485760, 1700000000},
    {3, ITEM_FILE, "README", 1536, 1680000000},
    {2, ITEM_FOLDER, "Photos", 0, 1717000000},
    {3, ITEM_FOLDER, "2023", 0, 1704000000},
    {4, ITEM_FILE, "beach.jpg", 3145728, 1690500000},
    {3, ITEM_FOLDER, "2024", 0, 1716000000},
    {4, ITEM_FILE, "garden.png", 2621440, 1715000000},
    {2, ITEM_FILE, "index.html", 9012, 1717600000},
    {1, ITEM_DISK, "Disk 002", 0, 1718100000},
    {2, ITEM_FOLDER, "Music", 0, 1716500000},
    {3, ITEM_FILE, "track01.flac", 31457280, 1716400000},
    {0, ITEM_CATALOG, "Software", 0, 1718200000},
};

// Every folder, disk and catalog carries the total of the files in its run.
void SetTotals(CItemList& list)
{
    for (POSITION pos = list.GetHeadPosition(); pos; pos = list.Next(pos)) {
        TItem item = list.GetAt(pos);
        if (item.kind == ITEM_FILE)
            continue;
        qint64 total = 0;
        for (POSITION inner = list.Next(pos); inner && list.GetAt(inner).level > item.level;
             inner = list.Next(inner)) {
            if (list.GetAt(inner).kind == ITEM_FILE)
                total += list.GetAt(inner).size;
        }
        item.size = total;
        list.SetAt(pos, item);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: quandrel_screenshot OUTPUT.png\n");
        return 2;
    }
    QApplication app(argc, argv);
    // No settings of the user's own: the picture is the same on every machine.
    QTemporaryDir settingsDir;
    SetSettingsPath(settingsDir.filePath(QStringLiteral("quandrel.ini")));
    CQuandrelDlg dlg;
    for (const CSampleRecord& r : kSample) {
        TItem item;
        item.name = QString::fromUtf8(r.name);
        item.kind = r.kind;
        item.level = r.level;
        item.size = r.size;
        item.time = FileTimeFromUnix(r.unixTime, 0);
        dlg.m_itemList.AddTail(item);
    }
    SetTotals(dlg.m_itemList);
    dlg.BuildCatalogNodes(dlg.m_itemList.GetHeadPosition());

    // Show the disk's folders and list the contents of "Documents".
    dlg.show();
    QTreeWidgetItem* documents = nullptr;
    for (QTreeWidgetItemIterator it(dlg.m_tree); *it; ++it) {
        if ((*it)->text(0) == QLatin1String("Documents"))
            documents = *it;
        if ((*it)->text(0) != QLatin1String("Software"))
            (*it)->setExpanded(true);
    }
    dlg.SelectNode(documents);
    // Largest first: two clicks on the "Size" heading.
    for (int click = 0; click < 2; ++click)
        Q_EMIT dlg.m_list->header()->sectionClicked(2);
    dlg.m_list->selectionModel()->select(dlg.m_listModel->index(3, 0),
                                         QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    dlg.m_list->setFocus();
    app.processEvents();

    const QImage image = dlg.grab().toImage();
    if (!image.save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "quandrel_screenshot: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
