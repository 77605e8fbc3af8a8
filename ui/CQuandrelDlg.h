#pragma once
// CQuandrelDlg: the main window.
//
// Owns the item list with every open catalog, the document state and the controls: the catalog
// tree, the contents list, the status bar and the "Catalog" and "Disk Image" panels. Tree nodes
// and list rows own nothing; each carries the POSITION of its record in m_itemList, the only
// link from the screen to the catalog data, and the views change the item list only through
// renames and deletes.
//
// The controls are placed as the dialog template describes them (positions in dialog units,
// converted with the dialog font) and follow the window's size through CResizeDialog.
// Questions and file dialogs go through an IPrompter (SetPrompter), so tests can answer them.

#include "model/item_list.h"
#include "ui/CContentsModel.h"
#include "ui/CResizeDialog.h"
#include "ui/CWindowTitle.h"

#include <QHash>
#include <QIcon>
#include <QString>
#include <QVector>

#include <functional>
#include <string>

class CDirectoryLister;
class CFindDialog;
struct CReadResult;
class CQuandrelWaitDlg;
class IPrompter;
class CHeaderSortCycle;
class CLabelEditDelegate;
class CContentsSwitch;
class CSpaceView;
class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QSplitter;
class QStatusBar;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;

// Controls of the main dialog.
enum : int {
    IDC_TREE_CATALOGS = 1000,
    IDC_LIST_CONTENTS = 1001,
    IDC_BUTTON_ADD = 1002,
    IDC_BUTTON_BROWSE = 1003,
    IDC_BUTTON_CREATE_NEW = 1004,
    IDC_BUTTON_SAVE = 1005,
    IDC_EDIT_CATALOG_NAME = 1006,
    IDC_BUTTON_LOAD = 1007,
    IDC_EDIT_PATH = 1008,
    IDC_EDIT_DISK_NAME = 1009,
    IDC_STATIC_CATALOGS = 1010,
    IDC_STATIC_CONTENTS = 1011,
    IDC_GROUP_CATALOG = 1012,
    IDC_GROUP_DISK_IMAGE = 1013,
    IDC_STATIC_PATH = 1014,
    IDC_STATIC_DISK_NAME = 1015,
    IDC_COMBO_DRIVE = 1016,
    IDC_STATIC_CATALOG_NAME = 1017,
    IDC_BUTTON_CLOSE = 1018,
    IDC_COMBO_DIGITS = 1019,
    IDC_EDIT_START_AT = 1020,
    IDC_STATIC_DIGITS = 1021,
    IDC_STATIC_START_AT = 1022,
    IDC_CHECK_EJECT = 1023,
    IDC_CHECK_HIDDEN = 1031,
    IDC_STATUS_BAR = 1500,
};

// Commands of the menu.
enum : int {
    ID_FILE_EXIT = 32771,
    ID_HELP_ABOUT = 32772,
    ID_FILE_EXPORT_CSV = 32773,
    ID_FILE_EXPORT_HTML = 32774,
    ID_FILE_LOAD = 32775,
    ID_FILE_SAVE = 32776,
    ID_FILE_SAVE_AS = 32777,
    ID_FILE_CLOSE = 32778,
    ID_SEARCH_FIND = 32779,
    ID_SEARCH_DUPLICATES = 32790,
    ID_FILE_UPDATE_DISK = 32791,
    ID_FILE_EXPORT_SITE = 32800,
    ID_HELP_USING = 32801,          // F1: how to use the window
    ID_VIEW_REFRESH_DRIVES = 32802, // F5: the drive box read again (no menu entry)
};

// What a catalog file looked like on disk when it was loaded or saved: modification time, size
// and file identity. A save to the same file first compares it with the file as it is now.
class CFileStamp
{
  public:
    static CFileStamp Of(const QString& path); // a null stamp when the file does not exist
    bool IsNull() const { return !m_bValid; }
    bool operator==(const CFileStamp& other) const
    {
        return m_bValid == other.m_bValid && m_nTime == other.m_nTime && m_nTimeFraction == other.m_nTimeFraction &&
               m_nSize == other.m_nSize && m_nFileId == other.m_nFileId;
    }
    bool operator!=(const CFileStamp& other) const { return !(*this == other); }

  private:
    bool m_bValid = false;
    qint64 m_nTime = 0;         // seconds (or milliseconds where the system gives no more)
    qint64 m_nTimeFraction = 0; // nanoseconds within the second
    qint64 m_nSize = 0;
    qint64 m_nFileId = 0;
};

// The document's modified flag: reads and writes as a bool, and shows itself in the title of
// the window it belongs to (the "[*]" placeholder), which changes only when the flag does.
class CModifiedFlag
{
  public:
    explicit CModifiedFlag(CWindowTitle& title) : m_title(title) {}
    CModifiedFlag& operator=(bool bModified)
    {
        m_title.SetModified(bModified);
        return *this;
    }
    operator bool() const { return m_title.IsModified(); }

  private:
    CWindowTitle& m_title;
};

class CQuandrelDlg : public CResizeDialog
{
    Q_OBJECT

  public:
    explicit CQuandrelDlg(QWidget* parent = nullptr);
    ~CQuandrelDlg() override;

    // The control with this id, or nullptr.
    QWidget* GetDlgItem(int nID) const { return m_controls.value(nID); }
    // The menu command with this id, or nullptr.
    QAction* GetMenuCommand(int nID) const { return m_menuCommands.value(nID); }
    // Dialog units of the template to pixels, with the dialog font's base units.
    QRect MapDialogRect(const QRect& rectDialogUnits) const;

    // Questions and file dialogs go here; nullptr restores the real boxes. Not owned.
    void SetPrompter(IPrompter* pPrompter);
    IPrompter* Prompter() const { return m_pPrompter; }

    // Puts the column set of `nMode` into the contents list; m_nListMode becomes nMode.
    void SetListColumns(qint32 nMode, bool bRemoveOld);
    // Registers the controls with the layout (anchors of the main window).
    void SetupLayout();

    // Catalog tree. Every insertion sets m_bModified. A node's data is its record's POSITION.
    //
    // nImage: 0 catalog, 1 disk, the folder's level (2 and more) for a folder. parent nullptr
    // makes a root. bVisible expands the ancestors and scrolls to the node.
    QTreeWidgetItem* InsertTreeNode(int nImage, QTreeWidgetItem* parent, const QString& text,
                                    POSITION position, bool bVisible);
    // A node not yet in any view: text, icon, flags and position (bold for a catalog, nImage 0).
    QTreeWidgetItem* MakeTreeNode(int nImage, const QString& text, POSITION position);
    // A bold root at the end of the roots; with no position a new catalog record (now, size 0)
    // is appended to the item list.
    QTreeWidgetItem* AddCatalogNode(const QString& text, POSITION position);
    // The last child of pCatalogNode, made visible. rDiskPos names the disk's record; when it is
    // none a new disk record (now, size 0) is inserted after insertAfter (appended when none)
    // and rDiskPos receives its position.
    QTreeWidgetItem* AddDiskNode(QTreeWidgetItem* pCatalogNode, const QString& text, POSITION& rDiskPos,
                                 POSITION insertAfter);
    // Makes collapsed nodes, under `parent`, for the folders of level nLevel found from
    // `position` on, and deeper folders under them. Stops at the end of the disk's run (a
    // record of level 0 or 1) and returns its position, or none at the end of the list.
    POSITION AddFolderNodes(QTreeWidgetItem* parent, POSITION position, qint32 nLevel);
    // Makes the nodes of every record from `first` to the end of the item list and selects the
    // last catalog node made.
    void BuildCatalogNodes(POSITION first);
    // Deletes a node with all the nodes below it, deepest first: QTreeWidgetItem's destructor
    // recurses once per level, which a catalog of very deep folders would not survive.
    static void DeleteTreeNode(QTreeWidgetItem* node);
    // The "*" key: expands the node and the branch below it, at most kMaxExpandLevels levels
    // at once and never deeper than kMaxExpandedDepth levels below a root.
    void ExpandBranch(QTreeWidgetItem* node);
    static constexpr int kMaxExpandLevels = 1000;
    static constexpr int kMaxExpandedDepth = 5000;
    // Makes `node` the selection (the contents list follows) and scrolls it to the top.
    void SelectNode(QTreeWidgetItem* node);
    // The record position a node carries (none for nullptr).
    static POSITION NodePosition(const QTreeWidgetItem* node);

    // Contents list: the direct contents of the selected node, folders first, then files.
    void FillContentsList();
    QString StatusText() const;

    // Document: everything open is one document with one current file.
    //
    // Asks whether to save unsaved changes and saves on Yes. Returns IDYES, IDNO or IDCANCEL;
    // a Yes whose save was cancelled or failed gives IDCANCEL, so that nothing the user wanted
    // saved is ever closed.
    int QuerySaveChanges();
    // Closes every catalog without asking: empty views, empty item list, no file, untitled,
    // unmodified, the title "Quandrel".
    void CloseAllCatalogs();
    // Appends the catalogs of one file and makes their nodes; false (after the reader's message,
    // if it has one) when the file was rejected. Clears m_bModified on success.
    // When the file is rejected and pGoOn is given, the error box asks whether to load the files
    // that follow, and *pGoOn receives the answer.
    bool LoadCatalogFile(const QString& path, bool* pGoOn = nullptr);
    // Everything after the read of one catalog file, on the user-interface thread: the reader's
    // message for a rejected file; otherwise the nodes of the records read, m_bModified cleared,
    // CatalogsChanged, and for a damaged file the warning, after which the document is untitled
    // (m_bLoadedDamaged). False when the file was rejected, or when memory ran out while the
    // nodes were made (the records read are then removed again, after a message).
    bool FinishCatalogRead(const CReadResult& result, const QString& path = QString(), bool* pGoOn = nullptr);
    // Writes every open catalog into one file. When the file is the current file and was
    // changed on disk since it was loaded or saved here, asks first (No saves nothing). On
    // failure says so and leaves m_bModified as it was; clears it on success.
    bool SaveCatalogFile(const QString& path);
    // Load of these catalog files, as "&Load..." does once the files are chosen: unsaved
    // changes are asked about, everything open is closed, the files are merged in this order.
    // Used by Load, the command line, a drop onto the window and Recent Files.
    void LoadFiles(const QStringList& paths);
    // The last catalog files loaded or saved, newest first (at most RECENT_FILES_MAX).
    static constexpr int RECENT_FILES_MAX = 8;
    QStringList RecentFiles() const { return m_recentFiles; }
    // Window geometry, splitter and the add panel's choices, kept between runs.
    void RestoreSettings();
    void SaveSettings();

    // The file name an export offers: the current file's name without its extension, empty
    // when there is no current file.
    static QString ExportFileName(const QString& currentFile);

    // Adding a disk, on the user-interface thread around the worker's scan (CQuandrelWaitDlg).
    struct CAddDiskJob {
        QTreeWidgetItem* pCatalogNode = nullptr;
        POSITION catalogPos = nullptr;
        QTreeWidgetItem* pDiskNode = nullptr;
        POSITION diskPos = nullptr;
        QString strPath;     // the folder to scan
        QString strOldStart; // the start value before the counter moved on
        bool bWasModified = false;
    };
    // Finds the catalog of the selected node, names the disk (the start value moves on) and
    // inserts its node and record at the end of the catalog's run. False, after telling the
    // user, when no catalog is selected; nothing has changed then.
    bool AddDisk(CAddDiskJob& job);
    // Takes the scanned records (they follow the disk record at once), writes the disk's and
    // the catalog's sizes, makes the folder nodes, selects the disk and starts the eject.
    void FinishAddDisk(const CAddDiskJob& job, CItemList& scanned, qint64 nTotal);
    // When the selection has moved into another catalog than the one "Start [C] at" last went
    // on from (or that one was closed, m_startAtCatalog none), sets it to the counter that goes
    // on from that catalog's disk names (NextDiskCounter with the template and digits).
    void UpdateStartAt();
    // Undoes AddDisk when no scan could be started, or the scan was stopped or could not read
    // the folder: the disk's node and record go, the start value and m_bModified are as before.
    // A status text, when given, replaces the status bar's.
    void AbandonAddDisk(const CAddDiskJob& job, const QString& status = QString());
    // Shows the wait dialog and holds the window until its work ends; then closes the window
    // when the user asked to quit during the scan.
    void RunWaitDialog(CQuandrelWaitDlg& dlg);
    // Disables the window's controls, menus and other windows (all but `keep`) so that it takes
    // no input while work runs; ReleaseWindow enables again what HoldWindow disabled.
    QList<QWidget*> HoldWindow(const QWidget* keep);
    static void ReleaseWindow(const QList<QWidget*>& held);
    // Reads one catalog file into `list` on a worker thread while the window keeps painting, its
    // input held, with a busy cursor and, once the read takes a while, the bytes read so far.
    // Once the read takes a while, a progress box shows; with pCancelled given, it has a Cancel
    // button, which stops the read: *pCancelled is then true and `list` is left empty.
    CReadResult ReadCatalogAside(CItemList& list, const QString& path, bool* pCancelled = nullptr);
    void SetStatusText(const QString& text);
    // The catalog node of the selected node, or nullptr when none is selected.
    QTreeWidgetItem* SelectedCatalogNode() const;
    void ShowSelectCatalogMessage();

    // Document state, shared by all open catalogs.
    QIcon m_hIcon;
    qint32 m_nListMode = LIST_MODE_DISKS;
    CItemList m_itemList{10};
    QString m_strCurrentFile;
    bool m_bUntitled = true;
    CWindowTitle m_title{this}; // the window's title and modified mark; set only through here
    CModifiedFlag m_bModified{m_title};
    bool m_bLoadedDamaged = false; // a file was read only up to damage: untitled until Save As
    bool m_bLoading = false;       // a catalog file is being read (ReadCatalogAside)
    CFileStamp m_fileStamp;        // m_strCurrentFile as last loaded or saved here

    // Controls (owned by the window).
    QStatusBar* m_statusBar = nullptr;
    QTreeWidget* m_tree = nullptr;
    QTreeView* m_list = nullptr;
    QComboBox* m_comboDrive = nullptr;
    QComboBox* m_comboDigits = nullptr;
    QLineEdit* m_editCatalogName = nullptr;
    QLineEdit* m_editPath = nullptr;
    QLineEdit* m_editDiskName = nullptr;
    QLineEdit* m_editStartAt = nullptr;
    QCheckBox* m_checkEject = nullptr;
    QCheckBox* m_checkHidden = nullptr; // scan names beginning with '.' too
    QSplitter* m_splitter = nullptr; // the tree and the list, each under its label

    CContentsModel* m_listModel = nullptr;
    CSpaceView* m_pSpaceView = nullptr;           // the Contents area's "Space" view
    CContentsSwitch* m_pContentsSwitch = nullptr; // the list or the Space view

    // The listing an add scans with; null is the platform's (tests hold or fail a scan here).
    const CDirectoryLister* m_pScanLister = nullptr;
    // Runs on the reading thread before a catalog file is read (tests hold the read here).
    std::function<void()> m_pfnBeforeRead;
    // A read shows its progress box once it has taken this long.
    int m_nLoadProgressDelayMs = 300;
    // Starts the eject of the medium holding a path (file-system bytes); StartEjectThread.
    std::function<void(std::string)> m_pfnStartEject;

    // "catalog / disk / folder/name" of the record at `position` (what Copy path copies).
    QString RecordPath(POSITION position) const;
    // The context menu of a tree node (bListRow false) or of a list row, for the record at
    // `position`; deletes itself when closed.
    QMenu* MakeContextMenu(POSITION position, bool bListRow);
    // Opens the find panel limited to the run of the record at `scope`.
    void FindIn(POSITION scope);
    // Shows the find panel (made the first time) with the focus in its pattern.
    CFindDialog* OpenFindPanel();
    // Counts of files and folders beneath the record, and its size.
    void ShowProperties(POSITION position);

    // Shows the record at `position`: a disk, folder or file by selecting the node that holds it
    // (ancestors expanded) and its row in the contents list; a catalog by selecting its own node.
    // False when no open record has that position.
    bool SelectRecord(POSITION position);
    // A hit of the catalog library: loads `catalogFile` as Load does (with the same questions)
    // and selects its record number `record` (1 = the file's first record).
    void OpenLibraryRecord(const QString& catalogFile, qint64 record);
    // Deletes the file or folder at `position` as the contents list's Delete does, after the same
    // question: its row is shown and selected alone first. False when no open record has that
    // position or it has no row.
    bool DeleteRecordAsList(POSITION position);

    // "&Update Disk...": compares the selected disk (the tree's node, or the list's row of a
    // catalog) with a fresh scan of a folder the user picks, shows what differs and, on OK,
    // replaces the disk's contents with the scan.
    void OnUpdateDisk();

  Q_SIGNALS:
    // Records were added, removed or renamed (create, load, close, add disk, delete, rename):
    // positions held outside the item list may be stale and must be dropped or refreshed.
    void CatalogsChanged();

  protected:
    bool OnInitDialog() override;
    // Enter and Escape never end the dialog.
    void accept() override { OnOK(); }
    void reject() override { OnCancel(); }
    void OnOK() {}
    void OnCancel() {}

    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Command and notification handlers, bound by ConnectMessageMap.
    void OnClose();
    void OnTreeSelChanged();
    void OnTreeKeyDown(int nKey);
    void OnTreeEndLabelEdit(QTreeWidgetItem* node, const QString& text);
    void OnListItemChanged();
    void OnListKeyDown(int nKey);
    void OnListEndLabelEdit(int nRow, const QString& text);
    void OnDriveSelChange();
    void OnHiddenChanged(bool bChecked);
    void OnChangeCatalogName() {}
    void OnChangePath() {}
    void OnChangeDiskName() {}
    void OnBrowse();
    void OnAdd();
    void OnCreateNew();
    void OnLoad();
    void OnSave();
    void OnSaveAs();
    void OnCloseCatalogs();
    void OnExportCsv();
    void OnExportHtml();
    void OnExportSite();
    void OnAbout();
    void OnFind();
    void OnFindDuplicates();
    void OnHelpUsing();
    void OnRecentFile(const QString& path);
    void OnRefreshDrives();
    // Enter or double-click on a disk or folder row: its node becomes the selection.
    void OnListOpenRow(int nRow);
    // Backspace or Alt+Up: the parent of the selected node becomes the selection.
    void OnGoToParent();

  private:
    // BuildCatalogNodes; when memory runs out, removes the nodes made and the records from
    // `first` on and returns false.
    bool BuildCatalogNodesOrUndo(POSITION first);
    // Save and Save As; true when the catalogs were written.
    bool DoSave();
    bool DoSaveAs();
    // The title for the current file: its name and " - Quandrel".
    void SetFileTitle();
    // Puts `path` first in Recent Files.
    void AddRecentFile(const QString& path);
    void UpdateRecentMenu();
    // The save dialog of the CSV and HTML exports; empty when cancelled.
    QString AskExportPath(const QString& filter, const QString& suffix);

    // The folder the browse dialog opens at: the path edit's text when "&..." was pressed.
    static QString s_strBrowsePath;

    void CreateMenu();
    void CreateControls();
    void DoDataExchange();
    void ConnectMessageMap();
    void ConnectContextMenus();
    // The Space view follows the tree's selection; its clicks and Backspace move the selection.
    void ConnectSpaceView();
    void ShowContextMenu(const QPoint& globalPoint, POSITION position, bool bListRow);
    void FillDriveBox();
    // Makes a column of the contents list as wide as `longest` (or its heading) needs.
    void FitListColumn(int nColumn, const QString& longest);

    // The list row of a record: shown name, extension and icon by kind.
    CContentsModel::Row MakeRow(POSITION position, const TItem& item) const;
    // The child of `parent` whose record is at `position`, or nullptr.
    static QTreeWidgetItem* FindChildNode(QTreeWidgetItem* parent, POSITION position);
    // Removes the record at `position` with its whole run, and its node when it has one, and
    // lowers the size of `ancestor` and of every node above it by the record's size.
    void RemoveRecordRun(POSITION position, QTreeWidgetItem* node, QTreeWidgetItem* ancestor);
    // The delete question of the tree and the list for the records at `positions`: names the
    // record or their number and what lies beneath; true when answered Yes.
    bool AskDeleteSelected(const QVector<POSITION>& positions);
    // Writes a new name into the record and shows it in both views.
    void RenameRecord(POSITION position, const QString& name);
    // The disk node "&Update Disk..." works on; nullptr when no disk is selected.
    QTreeWidgetItem* SelectedDiskNode() const;
    // Replaces the records beneath the disk of `diskNode` with `scanned` and rebuilds its nodes.
    void ApplyDiskUpdate(QTreeWidgetItem* diskNode, CItemList& scanned, qint64 nTotal);

    QHash<int, QWidget*> m_controls;
    QHash<int, QAction*> m_menuCommands;
    QMenu* m_menuRecent = nullptr;
    QStringList m_recentFiles;
    QLabel* m_statusText = nullptr;
    CLabelEditDelegate* m_treeDelegate = nullptr;
    CLabelEditDelegate* m_listDelegate = nullptr;
    CHeaderSortCycle* m_listSortCycle = nullptr;
    IPrompter* m_pPrompter = nullptr;
    CQuandrelWaitDlg* m_pWaitDlg = nullptr; // the add under way, while its wait dialog runs
    bool m_bLoadRest = true;                // a multi-file load goes on after a rejected file
    bool m_bQuitAfterScan = false;          // the window was closed during the scan: close it after
    POSITION m_startAtCatalog = nullptr;    // the catalog "Start [C] at" last went on from
    int m_nBaseUnitX = 0; // dialog base units of the dialog font, in pixels
    int m_nBaseUnitY = 0;
};
