// CQuandrelDlg: the file commands (create, load, save, close, exit), the exports and the About
// box. Everything that is open is one document (CCatalogDocument): it decides what each command
// asks and writes; the window asks the prompter and applies the answer.

#include "ui/CQuandrelDlg.h"

#include "export/csv_export.h"
#include "export/html_export.h"
#include "export/site_export.h"
#include "model/catalog_file.h"
#include "platform/textformat.h"
#include "ui/CCatalogRead.h"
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
    // The first file may have started reading already (the command line's, while the window was
    // built); it is used below or dropped here.
    std::unique_ptr<CCatalogRead> started = std::move(m_pStartedRead);
    if (m_bLoading || m_pScanJob)
        return;
    // What is open goes away: give unsaved changes their chance first.
    if (QuerySaveChanges() == IDCANCEL)
        return;

    // Every file is read before anything open is closed, so that a read cancelled in the
    // progress box leaves the window as it was.
    std::vector<std::unique_ptr<CCatalogRead>> reads;
    for (const QString& path : paths) {
        std::unique_ptr<CCatalogRead> read;
        if (reads.empty() && started && started->Path() == path)
            read = std::move(started);
        else
            read = std::make_unique<CCatalogRead>(path, m_pfnBeforeRead);
        WaitForRead(*read, true);
        if (read->WasCancelled()) {
            SetStatusText(QStringLiteral("Load cancelled."));
            return;
        }
        reads.push_back(std::move(read));
    }
    CloseAllCatalogs();

    int nLoaded = 0;
    for (std::size_t i = 0; i < reads.size(); ++i) {
        CCatalogRead& read = *reads[i];
        // A file that cannot be read is named, with the reason, in one box; only when more files
        // follow does the box ask whether to go on with them.
        const bool bMore = i + 1 < reads.size();
        m_itemList.SpliceAfter(nullptr, read.Records());
        if (FinishCatalogRead(read.Result(), read.Path(), bMore ? &m_bLoadRest : nullptr)) {
            m_document.FileLoaded(read.Path(), read.Stamp());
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
        if (m_pPrompter->MessageBox(this, QStringLiteral("Stop the scan and quit?"),
                                    QStringLiteral("Quandrel"), MB_YESNO | MB_ICONQUESTION) == IDYES &&
            m_pScanJob) {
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

void CQuandrelDlg::OnExport(int nID)
{
    // Each export has its own filter label, so that its dialog keeps its own last folder.
    struct CExport {
        const char* filter;
        const char* suffix;
    };
    const CExport exportKind =
        nID == ID_FILE_EXPORT_CSV ? CExport{"CSV Files (semicolon-separated) (*.csv);;All Files (*)", "csv"}
        : nID == ID_FILE_EXPORT_HTML ? CExport{"HTML Files (*.html);;All Files (*)", "html"}
                                     : CExport{"Browsable HTML Files (*.html);;All Files (*)", "html"};
    const QString path =
        m_pPrompter->GetSaveFileName(this, QStringLiteral("Save As"), QString::fromLatin1(exportKind.filter),
                                     QString::fromLatin1(exportKind.suffix), m_document.ExportFileName());
    if (path.isEmpty())
        return;
    const QString& file = m_document.CurrentFile();
    QString failure;
    if (nID == ID_FILE_EXPORT_CSV) {
        if (!ExportCsv(m_itemList, path, 2, ITEM_FOLDER))
            failure = QStringLiteral("Failed to export data to CSV file format!");
    } else if (nID == ID_FILE_EXPORT_HTML) {
        if (!ExportHtml(m_itemList, path, 2, ITEM_FOLDER, file.isEmpty() ? QString() : ExtractFileName(file)))
            failure = QStringLiteral("Failed to export data to HTML file format!");
    } else if (!ExportSite(m_itemList, path, ExtractFileName(file))) {
        failure = QString::fromUtf8(kSiteExportFailedText);
    }
    if (!failure.isEmpty())
        m_pPrompter->MessageBox(this, failure, QStringLiteral("Error"), MB_OK | MB_ICONERROR);
}
