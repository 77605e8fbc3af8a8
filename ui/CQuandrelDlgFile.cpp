// CQuandrelDlg: the file commands (create, load, save, close, exit), the exports and the About
// box. Everything that is open is one document: one current file, one untitled flag and one
// modified flag for all catalogs together.

#include "ui/CQuandrelDlg.h"

#include "export/csv_export.h"
#include "export/html_export.h"
#include "export/site_export.h"
#include "model/catalog_file.h"
#include "platform/textformat.h"
#include "ui/CQuandrelWaitDlg.h"
#include "ui/CFindDialog.h"
#include "ui/CFindLibraryScope.h"
#include "ui/Prompter.h"
#include "ui/Settings.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QSettings>
#include <QSplitter>

#include <QFileInfo>
#include <QLineEdit>
#include <QUrl>

#include <algorithm>
#include <QSignalBlocker>
#include <QTreeWidget>

#include <cerrno>
#include <cstring>
#include <atomic>
#include <memory>
#include <new>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace
{

const QString kCatalogFilter = QStringLiteral("XML Files (*.xml);;All Files (*)");
const QString kCatalogSuffix = QStringLiteral("xml");
const QString kProductName = QStringLiteral("Quandrel");

} // namespace

CFileStamp CFileStamp::Of(const QString& path)
{
    CFileStamp stamp;
#ifdef Q_OS_UNIX
    // The inode too: a save by rename replaces the file even within the same time stamp.
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return stamp;
    stamp.m_nTime = static_cast<qint64>(status.st_mtim.tv_sec);
    stamp.m_nTimeFraction = static_cast<qint64>(status.st_mtim.tv_nsec);
    stamp.m_nSize = status.st_size;
    stamp.m_nFileId = static_cast<qint64>(status.st_ino);
#else
    const QFileInfo info(path);
    if (!info.exists())
        return stamp;
    stamp.m_nTime = info.lastModified().toMSecsSinceEpoch();
    stamp.m_nTimeFraction = 0;
    stamp.m_nSize = info.size();
    stamp.m_nFileId = 0;
#endif
    stamp.m_bValid = true;
    return stamp;
}

void CQuandrelDlg::OnCreateNew()
{
    // The name is used as typed: an empty edit gives a catalog with an empty name.
    QTreeWidgetItem* node = AddCatalogNode(m_editCatalogName->text(), nullptr);
    m_startAtCatalog = nullptr;  // a new catalog, even where a closed one's record was
    SelectNode(node);
    Q_EMIT CatalogsChanged();
}

void CQuandrelDlg::OnLoad()
{
    const QStringList paths =
        m_pPrompter->GetOpenFileNames(this, QStringLiteral("Open"), kCatalogFilter, kCatalogSuffix);
    if (paths.isEmpty())
        return;
    LoadFiles(paths);
}

void CQuandrelDlg::LoadFiles(const QStringList& paths)
{
    if (m_bLoading || m_pWaitDlg)
        return;
    // What is open goes away: give unsaved changes their chance first.
    if (QuerySaveChanges() == IDCANCEL)
        return;

    // Every file is read before anything open is closed, so that a read cancelled in the
    // progress box leaves the window as it was.
    struct CFileRead {
        QString path;
        CFileStamp stamp;
        std::unique_ptr<CItemList> list;
        CReadResult result;
    };
    std::vector<CFileRead> reads;
    for (const QString& path : paths) {
        CFileRead read{path, CFileStamp::Of(path), std::make_unique<CItemList>(), CReadResult()};
        bool bCancelled = false;
        read.result = ReadCatalogAside(*read.list, path, &bCancelled);
        if (bCancelled) {
            SetStatusText(QStringLiteral("Load cancelled."));
            return;
        }
        reads.push_back(std::move(read));
    }
    CloseAllCatalogs();

    int nLoaded = 0;
    for (std::size_t i = 0; i < reads.size(); ++i) {
        CFileRead& read = reads[i];
        // A file that cannot be read is named, with the reason, in one box; only when more files
        // follow does the box ask whether to go on with them.
        const bool bMore = i + 1 < reads.size();
        m_itemList.SpliceAfter(nullptr, *read.list);
        if (FinishCatalogRead(read.result, read.path, bMore ? &m_bLoadRest : nullptr)) {
            m_fileStamp = read.stamp;
            m_strCurrentFile = read.path;
            AddRecentFile(read.path);
            ++nLoaded;
            continue;
        }
        if (bMore && !m_bLoadRest)
            break;
    }
    // Only a single whole file is a file to save back to; a merge, or a file that could be read
    // only in part, is saved under a new name.
    if (nLoaded == 1 && !m_bLoadedDamaged) {
        SetFileTitle();
        m_bUntitled = false;
    }
}

void CQuandrelDlg::dragEnterEvent(QDragEnterEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    const bool bFiles =
        !urls.isEmpty() && std::all_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); });
    if (bFiles && !m_pWaitDlg && !m_bLoading)
        event->acceptProposedAction();
}

void CQuandrelDlg::dropEvent(QDropEvent* event)
{
    // Dropped catalog files are loaded as Load loads the files chosen.
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile())
            paths << url.toLocalFile();
    }
    if (paths.isEmpty() || m_pWaitDlg || m_bLoading)
        return;
    event->acceptProposedAction();
    LoadFiles(paths);
}

void CQuandrelDlg::OnSave()
{
    DoSave();
}

void CQuandrelDlg::OnSaveAs()
{
    DoSaveAs();
}

bool CQuandrelDlg::DoSave()
{
    if (m_bUntitled)
        return DoSaveAs();
    if (!SaveCatalogFile(m_strCurrentFile))
        return false;
    m_bUntitled = false;
    return true;
}

bool CQuandrelDlg::DoSaveAs()
{
    const QString path =
        m_pPrompter->GetSaveFileName(this, QStringLiteral("Save As"), kCatalogFilter, kCatalogSuffix, QString());
    if (path.isEmpty())
        return false;
    // A failed write keeps the document as it was: same file, same title, still modified.
    if (!SaveCatalogFile(path))
        return false;
    m_strCurrentFile = path;
    SetFileTitle();
    m_bUntitled = false;
    m_bLoadedDamaged = false;
    AddRecentFile(path);
    return true;
}

void CQuandrelDlg::AddRecentFile(const QString& path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    m_recentFiles.removeAll(absolute);
    m_recentFiles.prepend(absolute);
    while (m_recentFiles.size() > RECENT_FILES_MAX)
        m_recentFiles.removeLast();
    Settings().setValue(QStringLiteral("window/recentFiles"), m_recentFiles);
    UpdateRecentMenu();
}

void CQuandrelDlg::UpdateRecentMenu()
{
    m_menuRecent->clear();
    for (int i = 0; i < m_recentFiles.size(); ++i) {
        const QString path = m_recentFiles.at(i);
        QString text = path;
        text.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction* action = m_menuRecent->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(text));
        connect(action, &QAction::triggered, this, [this, path] { OnRecentFile(path); });
    }
    m_menuRecent->setEnabled(!m_recentFiles.isEmpty());
}

void CQuandrelDlg::OnRecentFile(const QString& path)
{
    if (!QFileInfo::exists(path)) {
        // Gone (moved, deleted, on a medium that is out): it leaves the list.
        m_recentFiles.removeAll(path);
        Settings().setValue(QStringLiteral("window/recentFiles"), m_recentFiles);
        UpdateRecentMenu();
        m_pPrompter->MessageBox(this, QStringLiteral("The catalog file no longer exists:\n") + path,
                                QStringLiteral("Warning"), MB_OK | MB_ICONWARNING);
        return;
    }
    LoadFiles({path});
}

void CQuandrelDlg::RestoreSettings()
{
    QSettings& settings = Settings();
    restoreGeometry(settings.value(QStringLiteral("window/geometry")).toByteArray());
    m_splitter->restoreState(settings.value(QStringLiteral("window/splitter")).toByteArray());
    m_editDiskName->setText(settings.value(QStringLiteral("add/template"), m_editDiskName->text()).toString());
    const int digits = settings.value(QStringLiteral("add/digits"), m_comboDigits->currentIndex() + 1).toInt();
    if (digits >= 1 && digits <= m_comboDigits->count())
        m_comboDigits->setCurrentIndex(digits - 1);
    m_checkEject->setChecked(settings.value(QStringLiteral("add/eject"), m_checkEject->isChecked()).toBool());
    m_checkHidden->setChecked(settings.value(QStringLiteral("add/hidden"), false).toBool());
    m_recentFiles = settings.value(QStringLiteral("window/recentFiles")).toStringList().mid(0, RECENT_FILES_MAX);
    UpdateRecentMenu();
}

void CQuandrelDlg::SaveSettings()
{
    QSettings& settings = Settings();
    settings.setValue(QStringLiteral("window/geometry"), saveGeometry());
    settings.setValue(QStringLiteral("window/splitter"), m_splitter->saveState());
    settings.setValue(QStringLiteral("add/template"), m_editDiskName->text());
    settings.setValue(QStringLiteral("add/digits"), m_comboDigits->currentIndex() + 1);
    settings.setValue(QStringLiteral("add/eject"), m_checkEject->isChecked());
    if (auto* panel = findChild<CFindDialog*>(QString(), Qt::FindDirectChildrenOnly))
        panel->SaveSettings();
    settings.sync();
}

void CQuandrelDlg::OnCloseCatalogs()
{
    if (QuerySaveChanges() == IDCANCEL)
        return;
    CloseAllCatalogs();
}

void CQuandrelDlg::OnClose()
{
    // A catalog file is being read: the window stays until the read is over.
    if (m_bLoading)
        return;
    // During a scan: stop it first, on the user's word; the close goes on once the add is undone.
    if (m_pWaitDlg) {
        if (m_pPrompter->MessageBox(this, QStringLiteral("Stop the scan and quit?"), QStringLiteral("Quandrel"),
                                    MB_YESNO | MB_ICONQUESTION) == IDYES && m_pWaitDlg) {
            m_bQuitAfterScan = true;
            m_pWaitDlg->StopScan();
        }
        return;
    }
    if (QuerySaveChanges() == IDCANCEL)
        return;
    SaveSettings();
    CloseAllCatalogs();
    done(0);
}

void CQuandrelDlg::OnAbout()
{
    const QString text = QStringLiteral("Quandrel\n"
                                        "Version " QUANDREL_VERSION "\n"
                                        "\n"
                                        "Copyright:\n"
                                        "Copyright (c) 2026 The Quandrel developers\n"
                                        "\n"
                                        "License:\n"
                                        "MIT License\n"
                                        "See the LICENSE file.\n"
                                        "\n"
                                        "Source:\n"
                                        "The source code comes with the program;\n"
                                        "its README tells how to build, use and test it.");
    m_pPrompter->MessageBox(this, text, QStringLiteral("About..."), MB_OK | MB_ICONINFORMATION);
}

void CQuandrelDlg::OnHelpUsing()
{
    const QString text = QStringLiteral(
        "Create new makes a catalog named after the \"Name:\" box; Load... (Ctrl+O) opens one or more "
        "catalog files, which are merged. Save (Ctrl+S), Save As... (Ctrl+Shift+S) and Close (Ctrl+W) "
        "work on everything that is open, as one document. Catalog files can also be dropped onto the "
        "window or named on the command line. A long load shows its progress; its Cancel button stops "
        "it and leaves the window as it was.\n"
        "\n"
        "To add a disk, pick the folder (drive box, typing, or the ... browser; F5 reads the drive box "
        "again), select the catalog or anything inside it, and press Add. The disk is named from the "
        "template (\"Disk [C]\" with 3 digits gives \"Disk 001\", \"Disk 002\", ...; \"[L]\" is the "
        "volume's label) and the medium is ejected afterwards when Eject media is ticked. File > Update "
        "Disk... scans a disk's folder again, shows what changed and, on OK, replaces the disk's contents.\n"
        "\n"
        "Select a node to list its contents. Enter or a double-click opens a disk or folder row (its "
        "first row is then selected, so Enter goes deeper), Backspace or Alt+Up goes to the parent, * "
        "expands a branch of the tree. F2 renames (a click on a selected name does not), Delete removes "
        "from the catalog after saying what goes (the files on the disk are not touched). Click a "
        "column heading to sort; a third click gives the catalog's own order. The right mouse button "
        "offers Rename, Delete, Find in this disk, Update Disk, Copy path and Properties.\n"
        "\n"
        "Space (Ctrl+T, at the right of the Contents heading) shows what fills the selected node: a "
        "rectangle per entry, in proportion to its bytes and coloured by the kind of file that takes "
        "most of them, with the bytes by kind and by year below. Click a folder to go into it; "
        "Backspace goes back up.\n"
        "\n"
        "Search > Find... (Ctrl+F) finds files and folders across every open catalog; Find in this "
        "disk... limits the search to one disk or folder, shown above the results with a Search "
        "everywhere button that ends the limit. Search > Find Duplicates... lists files that occur "
        "more than once, in groups, with the space they waste.\n"
        "\n"
        "File > Export writes the top-level folders of every disk as CSV (semicolon-separated) or "
        "HTML; Export To Browsable HTML... writes every record as one page to browse and search in a "
        "web browser. F1 shows this help, Ctrl+Q exits.");
    m_pPrompter->MessageBox(this, text, QStringLiteral("Quandrel Help"), MB_OK | MB_ICONINFORMATION);
}

int CQuandrelDlg::QuerySaveChanges()
{
    if (!m_bModified)
        return IDNO;
    const unsigned type = MB_YESNOCANCEL | MB_ICONQUESTION;
    if (m_strCurrentFile.isEmpty() || m_bUntitled) {
        // Untitled (new, merged, or read only in part from a damaged file): Yes asks for a new
        // name, so no file is named as the target.
        const QString text = m_strCurrentFile.isEmpty()
                                 ? QStringLiteral("Save newly created catalog(s) to a file?\n")
                                 : QStringLiteral("Save the open catalog(s) to a new file?\n");
        const int answer = m_pPrompter->MessageBox(this, text, QStringLiteral("Warning"), type);
        if (answer == IDYES && !DoSave())
            return IDCANCEL;
        return answer;
    }
    const int answer =
        m_pPrompter->MessageBox(this, QStringLiteral("Save changes in current catalog?\n\nFile: ") + m_strCurrentFile,
                                QStringLiteral("Warning"), type);
    if (answer == IDYES && !DoSave())
        return IDCANCEL;
    return answer;
}

void CQuandrelDlg::CloseAllCatalogs()
{
    // Rows and nodes go before the records they point to.
    m_listModel->Clear();
    {
        const QSignalBlocker blocker(m_tree);
        while (m_tree->topLevelItemCount() > 0)
            DeleteTreeNode(m_tree->topLevelItem(m_tree->topLevelItemCount() - 1));
    }
    m_itemList.RemoveAll();
    m_strCurrentFile.clear();
    m_bUntitled = true;
    m_bLoadedDamaged = false;
    m_fileStamp = CFileStamp();
    // Nothing is open, so nothing is left to save.
    m_bModified = false;
    if (m_nListMode != LIST_MODE_DISKS)
        SetListColumns(LIST_MODE_DISKS, true);
    FillContentsList();
    m_title.SetTitle(kProductName + QStringLiteral("[*]"));
    Q_EMIT CatalogsChanged();
}

namespace
{

constexpr int kLoadProgressTickMs = 100;

// "Please wait..." while a long read runs: the file and the bytes of it read so far. It cannot
// be closed; it goes when the read ends.
class CLoadProgressDlg final : public QDialog
{
  public:
    // With `cancel`, a Cancel button sets it: the read stops and the load is abandoned.
    CLoadProgressDlg(QWidget* parent, const QString& path, std::atomic<bool>* cancel) : QDialog(parent)
    {
        setWindowTitle(QStringLiteral("Please wait..."));
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
        auto* group = new QGroupBox(this);
        auto* form = new QFormLayout(group);
        auto* file = new QLabel(QDir::toNativeSeparators(path));
        file->setTextFormat(Qt::PlainText);
        m_bytes = new QLabel;
        form->addRow(QStringLiteral("Reading:"), file);
        form->addRow(QStringLiteral("Size:"), m_bytes);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(group);
        if (cancel) {
            auto* button = new QPushButton(QStringLiteral("Cancel"), this);
            button->setObjectName(QStringLiteral("cancelLoad"));
            button->setAutoDefault(false);
            QObject::connect(button, &QPushButton::clicked, this, [this, button, cancel] {
                *cancel = true;
                button->setEnabled(false);
                m_bytes->setText(QStringLiteral("Stopping..."));
            });
            layout->addWidget(button, 0, Qt::AlignRight);
        }
    }
    void ShowBytes(qint64 read, qint64 total)
    {
        m_bytes->setText(FormatSizeGrouped(read) + QStringLiteral(" of ") + FormatSizeGrouped(total) +
                         QStringLiteral(" bytes"));
    }

  protected:
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
    void reject() override {}

  private:
    QLabel* m_bytes = nullptr;
};

} // namespace

// The records of a damaged file up to the damage: the sizes of catalogs, disks and folders as
// written count what the missing part held, so they are added up again from the files read.
static void RecomputeTotals(CItemList& list, POSITION first)
{
    struct COpen {
        POSITION position;
        qint32 level;
        qint64 total;
    };
    std::vector<COpen> open;
    const auto close = [&list, &open] {
        const COpen done = open.back();
        open.pop_back();
        TItem record = list.GetAt(done.position);
        record.size = done.total;
        list.SetAt(done.position, record);
        if (!open.empty())
            open.back().total += done.total;
    };
    for (POSITION pos = first; pos; pos = list.Next(pos)) {
        const TItem& item = list.GetAt(pos);
        while (!open.empty() && open.back().level >= item.level)
            close();
        if (item.kind == ITEM_FILE) {
            if (!open.empty())
                open.back().total += item.size;
        } else {
            open.push_back({pos, item.level, 0});
        }
    }
    while (!open.empty())
        close();
}

CReadResult CQuandrelDlg::ReadCatalogAside(CItemList& list, const QString& path, bool* pCancelled)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QList<QWidget*> held = HoldWindow(nullptr);
    m_bLoading = true;

    CReadResult result;
    std::atomic<qint64> bytesRead{0};
    std::atomic<qint64> bytesTotal{0};
    std::atomic<bool> cancel{false};
    bool bCancelled = false;
    struct CReadCancelled {};
    const auto read = [&] {
        if (m_pfnBeforeRead)
            m_pfnBeforeRead();
        try {
            result = ReadCatalogFile(list, path, [&](qint64 done, qint64 total) {
                bytesRead = done;
                bytesTotal = total;
                if (cancel)
                    throw CReadCancelled();
            });
        } catch (const std::bad_alloc&) {
            result = CReadResult{};
            result.reason = QString::fromLocal8Bit(std::strerror(ENOMEM));
        } catch (const CReadCancelled&) {
            // The records read so far go with the list the caller drops.
            result = CReadResult{};
            bCancelled = true;
        }
    };
    // The window's own event loop runs while the worker reads, so it keeps painting and its
    // timers fire; the worker's end quits the loop (a queued call, so it cannot come too early).
    QEventLoop loop;
    std::unique_ptr<QThread> worker(QThread::create(read));
    connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    std::unique_ptr<CLoadProgressDlg> progressDlg;
    QElapsedTimer clock;
    clock.start();
    QTimer tick;
    connect(&tick, &QTimer::timeout, this, [&] {
        if (!progressDlg) {
            if (clock.elapsed() < m_nLoadProgressDelayMs)
                return;
            progressDlg = std::make_unique<CLoadProgressDlg>(this, path, pCancelled ? &cancel : nullptr);
            progressDlg->show();
        }
        progressDlg->ShowBytes(bytesRead, bytesTotal);
    });
    tick.start(kLoadProgressTickMs);
    worker->start();
    if (worker->isRunning() || worker->isFinished())
        loop.exec();
    else
        read();  // no thread could be started: read here, as before
    worker->wait();
    tick.stop();
    progressDlg.reset();

    m_bLoading = false;
    ReleaseWindow(held);
    QApplication::restoreOverrideCursor();
    if (pCancelled)
        *pCancelled = bCancelled;
    if (bCancelled)
        list.RemoveAll();
    return result;
}

bool CQuandrelDlg::LoadCatalogFile(const QString& path, bool* pGoOn)
{
    // The stamp is taken before the read, so that a change made while reading is seen at Save.
    const CFileStamp stamp = CFileStamp::Of(path);
    CItemList read;
    const CReadResult result = ReadCatalogAside(read, path);
    // The records read go to the end of the list; their positions (result.first among them)
    // stay valid through the move. A rejected file read none.
    m_itemList.SpliceAfter(nullptr, read);
    if (!FinishCatalogRead(result, path, pGoOn))
        return false;
    m_fileStamp = stamp;
    return true;
}

bool CQuandrelDlg::FinishCatalogRead(const CReadResult& result, const QString& path, bool* pGoOn)
{
    if (result.outcome != ReadOutcome::Accepted) {
        // One box names the file and the reason (the system's, or why it is no catalog file).
        QString text = QString::fromLatin1(kLoadFailedText);
        if (!path.isEmpty())
            text += QStringLiteral("\n\nFile: ") + QDir::toNativeSeparators(path);
        if (!result.reason.isEmpty())
            text += QStringLiteral("\n\n") + result.reason;
        if (pGoOn) {
            text += QStringLiteral("\n\nLoad the other files?");
            *pGoOn = m_pPrompter->MessageBox(this, text, QStringLiteral("Error"), MB_YESNO | MB_ICONERROR) == IDYES;
        } else {
            m_pPrompter->MessageBox(this, text, QStringLiteral("Error"), MB_OK | MB_ICONERROR);
        }
        return false;
    }
    if (result.damaged && result.first)
        RecomputeTotals(m_itemList, result.first);
    // Nodes for this file's records only; what was open keeps its nodes.
    m_startAtCatalog = nullptr;  // the selection moves into a loaded catalog: count on from it
    if (result.first && !BuildCatalogNodesOrUndo(result.first)) {
        m_pPrompter->MessageBox(this,
                                QString::fromLatin1(kLoadFailedText) + QStringLiteral("\n\n") +
                                    QString::fromLocal8Bit(std::strerror(ENOMEM)),
                                QStringLiteral("Error"), MB_OK | MB_ICONERROR);
        return false;
    }
    m_bModified = false;
    if (result.damaged) {
        // What was read is shown, but the file is not the document's file any more: Save asks
        // for a name and never writes less than the file held over it.
        m_bLoadedDamaged = true;
        m_bUntitled = true;
        m_pPrompter->MessageBox(this,
                                QStringLiteral("The catalog file is damaged: only %1 records could be read.\n\n"
                                               "Save the catalogs under a new name to keep them.")
                                    .arg(result.recordsRead),
                                QStringLiteral("Warning"), MB_OK | MB_ICONWARNING);
    }
    Q_EMIT CatalogsChanged();
    return true;
}

bool CQuandrelDlg::BuildCatalogNodesOrUndo(POSITION first)
{
    const int roots = m_tree->topLevelItemCount();
    try {
        BuildCatalogNodes(first);
        return true;
    } catch (const std::bad_alloc&) {
        // Out of memory: the nodes and records of this read go again, so the window shows what
        // it showed before.
        const QSignalBlocker blocker(m_tree);
        while (m_tree->topLevelItemCount() > roots)
            DeleteTreeNode(m_tree->topLevelItem(m_tree->topLevelItemCount() - 1));
        const POSITION last = m_itemList.Prev(first);
        while (m_itemList.GetTailPosition() != last)
            m_itemList.RemoveAt(m_itemList.GetTailPosition());
        return false;
    }
}

bool CQuandrelDlg::SaveCatalogFile(const QString& path)
{
    // Another program (a quandrel-cli scan, another window) may have written the file since it
    // was opened or saved here: overwriting it would lose that work without a word.
    const CFileStamp onDisk = CFileStamp::Of(path);
    if (path == m_strCurrentFile && !m_fileStamp.IsNull() && !onDisk.IsNull() && onDisk != m_fileStamp) {
        const int answer = m_pPrompter->MessageBox(
            this,
            QStringLiteral("The catalog file was changed by another program since it was opened.\n\n"
                           "Overwrite it?"),
            QStringLiteral("Warning"), MB_YESNO | MB_ICONWARNING);
        if (answer != IDYES)
            return false;
    }
    QString reason;
    if (!WriteCatalogFile(m_itemList, path, &reason)) {
        // The system's reason says what to mend (a full disk, a folder without write access).
        QString text = QStringLiteral("Failed to save catalog file.");
        if (!reason.isEmpty())
            text += QStringLiteral("\n\n") + reason;
        m_pPrompter->MessageBox(this, text, QStringLiteral("Error"), MB_OK | MB_ICONERROR);
        return false;
    }
    m_fileStamp = CFileStamp::Of(path);
    m_bModified = false;
    RefreshIndexInBackground(path);
    return true;
}

void CQuandrelDlg::SetFileTitle()
{
    m_title.SetTitle(ExtractFileName(m_strCurrentFile) + QStringLiteral("[*] - ") + kProductName);
}

QString CQuandrelDlg::ExportFileName(const QString& currentFile)
{
    if (currentFile.isEmpty())
        return QString();
    // "music.xml" gives "music": trailing characters of the extension, then trailing dots.
    const QString extension = ExtractFileExtension(currentFile);
    QString name = ExtractFileName(currentFile);
    while (!name.isEmpty() && extension.contains(name.back()))
        name.chop(1);
    while (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    return name;
}

QString CQuandrelDlg::AskExportPath(const QString& filter, const QString& suffix)
{
    return m_pPrompter->GetSaveFileName(this, QStringLiteral("Save As"), filter, suffix,
                                        ExportFileName(m_strCurrentFile));
}

void CQuandrelDlg::OnExportCsv()
{
    const QString path =
        AskExportPath(QStringLiteral("CSV Files (semicolon-separated) (*.csv);;All Files (*)"), QStringLiteral("csv"));
    if (path.isEmpty())
        return;
    if (!ExportCsv(m_itemList, path, 2, ITEM_FOLDER))
        m_pPrompter->MessageBox(this, QStringLiteral("Failed to export data to CSV file format!"),
                                QStringLiteral("Error"), MB_OK | MB_ICONERROR);
}

void CQuandrelDlg::OnExportHtml()
{
    const QString path = AskExportPath(QStringLiteral("HTML Files (*.html);;All Files (*)"), QStringLiteral("html"));
    if (path.isEmpty())
        return;
    const QString title = m_strCurrentFile.isEmpty() ? QString() : ExtractFileName(m_strCurrentFile);
    if (!ExportHtml(m_itemList, path, 2, ITEM_FOLDER, title))
        m_pPrompter->MessageBox(this, QStringLiteral("Failed to export data to HTML file format!"),
                                QStringLiteral("Error"), MB_OK | MB_ICONERROR);
}

void CQuandrelDlg::OnExportSite()
{
    // Its own filter label, so that its dialog keeps its own last folder.
    const QString path =
        AskExportPath(QStringLiteral("Browsable HTML Files (*.html);;All Files (*)"), QStringLiteral("html"));
    if (path.isEmpty())
        return;
    if (!ExportSite(m_itemList, path, ExtractFileName(m_strCurrentFile)))
        m_pPrompter->MessageBox(this, QString::fromUtf8(kSiteExportFailedText), QStringLiteral("Error"),
                                MB_OK | MB_ICONERROR);
}
