// CQuandrelDlg: the file commands (create, load, save, close, exit), the exports and the About
// box. Everything that is open is one document (CCatalogDocument): it decides what each command
// asks and writes; the window asks the prompter and applies the answer.

#include "ui/CQuandrelDlg.h"

#include "export/csv_export.h"
#include "export/html_export.h"
#include "export/site_export.h"
#include "model/catalog_file.h"
#include "platform/textformat.h"
#include "ui/CDiskScanJob.h"
#include "ui/CFindDialog.h"
#include "ui/Prompter.h"
#include "ui/Settings.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTreeWidget>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <vector>

namespace
{

const QString kCatalogFilter = QStringLiteral("XML Files (*.xml);;All Files (*)");
const QString kCatalogSuffix = QStringLiteral("xml");

} // namespace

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
    if (m_bLoading || m_pScanJob)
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
            m_document.FileLoaded(read.path, read.stamp);
            ++nLoaded;
            continue;
        }
        if (bMore && !m_bLoadRest)
            break;
    }
    m_document.LoadEnded(nLoaded);
}

void CQuandrelDlg::dragEnterEvent(QDragEnterEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    const bool bFiles =
        !urls.isEmpty() && std::all_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); });
    if (bFiles && !m_pScanJob && !m_bLoading)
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
    if (paths.isEmpty() || m_pScanJob || m_bLoading)
        return;
    event->acceptProposedAction();
    LoadFiles(paths);
}

bool CQuandrelDlg::DoSave()
{
    const QString target = m_document.SaveTarget();
    if (target.isEmpty())
        return DoSaveAs();
    if (!SaveCatalogFile(target))
        return false;
    m_document.SavedToCurrent();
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
    m_document.SavedAs(path);
    return true;
}

void CQuandrelDlg::UpdateRecentMenu()
{
    QMenu* menuRecent = m_commands->RecentMenu();
    menuRecent->clear();
    const QStringList& files = m_document.RecentFiles();
    for (int i = 0; i < files.size(); ++i) {
        const QString path = files.at(i);
        QString text = path;
        text.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction* action = menuRecent->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(text));
        connect(action, &QAction::triggered, this, [this, path] { OnRecentFile(path); });
    }
    menuRecent->setEnabled(!files.isEmpty());
}

void CQuandrelDlg::OnRecentFile(const QString& path)
{
    if (Ask(m_document.OpenRecent(path)))
        return;
    LoadFiles({path});
}

void CQuandrelDlg::RestoreSettings()
{
    restoreGeometry(CSettings::Value(CSettings::WindowGeometry).toByteArray());
    m_splitter->restoreState(CSettings::Value(CSettings::WindowSplitter).toByteArray());
    m_editDiskName->setText(CSettings::Value(CSettings::AddTemplate).toString());
    const int digits = CSettings::Value(CSettings::AddDigits).toInt();
    if (digits >= 1 && digits <= m_comboDigits->count())
        m_comboDigits->setCurrentIndex(digits - 1);
    m_checkEject->setChecked(CSettings::Value(CSettings::AddEject).toBool());
    m_checkHidden->setChecked(CSettings::Value(CSettings::AddHidden).toBool());
    m_document.RestoreRecentFiles();
}

void CQuandrelDlg::SaveSettings()
{
    CSettings::SetValue(CSettings::WindowGeometry, saveGeometry());
    CSettings::SetValue(CSettings::WindowSplitter, m_splitter->saveState());
    CSettings::SetValue(CSettings::AddTemplate, m_editDiskName->text());
    CSettings::SetValue(CSettings::AddDigits, m_comboDigits->currentIndex() + 1);
    CSettings::SetValue(CSettings::AddEject, m_checkEject->isChecked());
    if (auto* panel = findChild<CFindDialog*>(QString(), Qt::FindDirectChildrenOnly))
        panel->SaveSettings();
    CSettings::Sync();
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
    if (m_pScanJob) {
        if (m_pPrompter->MessageBox(this, QStringLiteral("Stop the scan and quit?"), QStringLiteral("Quandrel"),
                                    MB_YESNO | MB_ICONQUESTION) == IDYES && m_pScanJob) {
            m_bQuitAfterScan = true;
            m_pScanJob->Stop();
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
    const CDocQuestion question = m_document.SaveChangesQuestion();
    if (!question.bAsk)
        return IDNO;
    const int answer = Ask(question);
    if (answer == IDYES && !DoSave())
        return IDCANCEL;
    return answer;
}

int CQuandrelDlg::Ask(const CDocQuestion& question)
{
    if (!question.bAsk)
        return 0;
    return m_pPrompter->MessageBox(this, question.text, question.caption, question.type);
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
    if (m_nListMode != LIST_MODE_DISKS)
        SetListColumns(LIST_MODE_DISKS, true);
    FillContentsList();
    m_document.Closed();
    Q_EMIT CatalogsChanged();
}

bool CQuandrelDlg::SaveCatalogFile(const QString& path)
{
    const CDocQuestion overwrite = m_document.OverwriteQuestion(path);
    if (overwrite.bAsk && Ask(overwrite) != IDYES)
        return false;
    QString reason;
    if (!WriteCatalogFile(m_itemList, path, &reason)) {
        Ask(CCatalogDocument::SaveFailed(reason));
        return false;
    }
    m_document.Written(path);
    RefreshIndexInBackground(path);
    return true;
}

QString CQuandrelDlg::AskExportPath(const QString& filter, const QString& suffix)
{
    return m_pPrompter->GetSaveFileName(this, QStringLiteral("Save As"), filter, suffix,
                                        m_document.ExportFileName());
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
    const QString& file = m_document.CurrentFile();
    const QString title = file.isEmpty() ? QString() : ExtractFileName(file);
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
    if (!ExportSite(m_itemList, path, ExtractFileName(m_document.CurrentFile())))
        m_pPrompter->MessageBox(this, QString::fromUtf8(kSiteExportFailedText), QStringLiteral("Error"),
                                MB_OK | MB_ICONERROR);
}
