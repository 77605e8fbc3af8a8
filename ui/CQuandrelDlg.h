#pragma once
// CQuandrelDlg: the main window. It owns the item list with every open catalog and the controls;
// the file state is the document's (CCatalogDocument), the commands are CCommands' actions, a
// scan is a CDiskScanJob. Tree nodes and list rows own nothing: each carries the POSITION of its
// record in m_itemList. Questions and file dialogs go through an IPrompter (SetPrompter).
// CQuandrelDlg.cpp builds the window; CQuandrelDlg<Name>.cpp holds each piece named below.

#include "model/item_list.h"
#include "ui/CCatalogDocument.h"
#include "ui/CCatalogRead.h"
#include "ui/CCommands.h"
#include "ui/CContentsModel.h"
#include "ui/CDialogUnits.h"
#include "ui/CResizeDialog.h"
#include "ui/CWindowTitle.h"
#include "ui/ControlIds.h"

#include <QHash>
#include <QIcon>
#include <QVector>

#include <functional>
#include <memory>
#include <string>

class CContentsSwitch;
class CDirectoryLister;
class CDiskScanJob;
class CFindDialog;
class CHeaderSortCycle;
class CLabelEditDelegate;
class CSpaceView;
class IPrompter;
struct CDocQuestion;
struct CReadResult;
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

class CQuandrelDlg : public CResizeDialog
{
    Q_OBJECT

  public:
    explicit CQuandrelDlg(QWidget* parent = nullptr);
    ~CQuandrelDlg() override;

    QWidget* GetDlgItem(int nID) const { return m_controls.value(nID); }       // or nullptr
    QAction* GetMenuCommand(int nID) const { return m_commands->Action(nID); } // or nullptr
    QRect MapDialogRect(const QRect& rectDialogUnits) const { return m_units.Map(rectDialogUnits); }
    void SetPrompter(IPrompter* pPrompter); // not owned; nullptr: the real boxes
    IPrompter* Prompter() const { return m_pPrompter; }
    CCatalogDocument& Document() { return m_document; }

    void SetListColumns(qint32 nMode, bool bRemoveOld); // m_nListMode becomes nMode
    void SetupLayout();                                 // registers the controls with the layout (anchors)

    // Catalog tree (CQuandrelDlgTree.cpp). Every insertion marks the document modified. nImage:
    // 0 catalog, 1 disk, the folder's level (2 and more); parent nullptr makes a root; bVisible
    // expands the ancestors and scrolls to the node.
    QTreeWidgetItem* InsertTreeNode(int nImage, QTreeWidgetItem* parent, const QString& text,
                                    POSITION position, bool bVisible);
    QTreeWidgetItem* MakeTreeNode(int nImage, const QString& text, POSITION position);
    QTreeWidgetItem* AddCatalogNode(const QString& text, POSITION position);
    // The last child of pCatalogNode, made visible; with rDiskPos none, a new disk record goes
    // after insertAfter (appended when none) and rDiskPos receives its position.
    QTreeWidgetItem* AddDiskNode(QTreeWidgetItem* pCatalogNode, const QString& text, POSITION& rDiskPos,
                                 POSITION insertAfter);
    // Collapsed folder nodes of level nLevel and deeper to the end of the disk's run; returns
    // the position after it.
    POSITION AddFolderNodes(QTreeWidgetItem* parent, POSITION position, qint32 nLevel);
    void BuildCatalogNodes(POSITION first);            // from `first` on; selects the last catalog made
    static void DeleteTreeNode(QTreeWidgetItem* node); // deepest first, no recursion per level
    // The "*" key: at most kMaxExpandLevels levels at once, never deeper than kMaxExpandedDepth.
    void ExpandBranch(QTreeWidgetItem* node);
    static constexpr int kMaxExpandLevels = 1000;
    static constexpr int kMaxExpandedDepth = 5000;
    void SelectNode(QTreeWidgetItem* node);                    // the list follows; scrolled to the top
    static POSITION NodePosition(const QTreeWidgetItem* node); // none for nullptr

    void FillContentsList(); // the selected node's contents, folders first, then files
    QString StatusText() const;
    void SetStatusText(const QString& text);

    // The file commands (CQuandrelDlgFile.cpp, CQuandrelDlgLoad.cpp): the document decides,
    // these ask and apply. QuerySaveChanges gives IDYES, IDNO or IDCANCEL (a Yes whose save
    // failed or was cancelled gives IDCANCEL).
    int QuerySaveChanges();
    void CloseAllCatalogs(); // without asking: nothing open, untitled, unmodified
    // Appends one file's catalogs; false after the message when it was rejected (with pGoOn,
    // the box asks whether to load the files that follow).
    bool LoadCatalogFile(const QString& path, bool* pGoOn = nullptr);
    // A read's end on the window's thread: the message, the nodes, the damaged warning.
    bool FinishCatalogRead(const CReadResult& result, const QString& path = QString(), bool* pGoOn = nullptr);
    bool SaveCatalogFile(const QString& path); // after the document's overwrite question
    void LoadFiles(const QStringList& paths);  // as Load does (command line, drop, Recent Files)
    // A read of LoadFiles' first file, started before the window was up.
    void AdoptStartedRead(std::unique_ptr<CCatalogRead> read) { m_pStartedRead = std::move(read); }
    // Waits for a catalog file's read on its worker thread (starting it when it has not started),
    // the window held; a progress box shows once it takes a while, with Cancel when bCancellable.
    void WaitForRead(CCatalogRead& read, bool bCancellable);
    void RestoreSettings(); // window geometry, splitter and the add panel's choices
    void SaveSettings();

    // Adding a disk (CQuandrelDlgAdd.cpp): what AddDisk prepared, completed or undone when the
    // scan job ends. strOldStart: the start value before the counter moved on.
    struct CAddDiskPlan {
        QTreeWidgetItem *pCatalogNode = nullptr, *pDiskNode = nullptr;
        POSITION catalogPos = nullptr, diskPos = nullptr;
        QString strPath, strOldStart;
        bool bWasModified = false;
    };
    // Names the disk (the counter moves on), inserts its node and record at the end of the
    // selected catalog; false, after telling the user, when no catalog is selected.
    bool AddDisk(CAddDiskPlan& plan);
    // The scanned records follow the disk record; sizes, folder nodes, selection, eject.
    void FinishAddDisk(const CAddDiskPlan& plan, CItemList& scanned, qint64 nTotal);
    // Undoes AddDisk; a status text, when given, replaces the status bar's.
    void AbandonAddDisk(const CAddDiskPlan& plan, const QString& status = QString());
    void UpdateStartAt(); // "Start [C] at" goes on from another catalog's disk names
    // Runs the job under the wait dialog and holds the window until it ends; then closes the
    // window when the user asked to quit meanwhile. The one place a scan holds the window.
    void RunWaitDialog(CDiskScanJob& job);
    // Disables the window's controls, menus and other windows but `keep`; ReleaseWindow undoes it.
    QList<QWidget*> HoldWindow(const QWidget* keep);
    static void ReleaseWindow(const QList<QWidget*>& held);
    QTreeWidgetItem* SelectedCatalogNode() const; // the selected node's catalog, or nullptr
    void ShowSelectCatalogMessage();
    void OnUpdateDisk(); // a fresh scan replaces a disk's contents after a summary (...Update.cpp)

    // Records (CQuandrelDlgMenu.cpp, CQuandrelDlgFind.cpp).
    QString RecordPath(POSITION position) const; // "catalog / disk / folder/name"
    // The context menu of a tree node (bListRow false) or a list row; deletes itself when closed.
    QMenu* MakeContextMenu(POSITION position, bool bListRow);
    void FindIn(POSITION scope);  // the find panel limited to the run of `scope`
    CFindDialog* OpenFindPanel(); // made the first time, focus in its pattern
    void ShowProperties(POSITION position);
    bool SelectRecord(POSITION position); // its node (and row); false when no record has it
    // Loads `catalogFile` as Load does and selects its record number `record` (1 = first).
    void OpenLibraryRecord(const QString& catalogFile, qint64 record);
    bool DeleteRecordAsList(POSITION position); // as the list's Delete, after the same question

    // Document data and controls (owned by the window).
    QIcon m_hIcon;
    qint32 m_nListMode = LIST_MODE_DISKS;
    CItemList m_itemList{10};
    bool m_bLoading = false; // a catalog file is being read (WaitForRead)
    QStatusBar* m_statusBar = nullptr;
    QTreeWidget* m_tree = nullptr;
    QTreeView* m_list = nullptr;
    QComboBox *m_comboDrive = nullptr, *m_comboDigits = nullptr;
    QLineEdit *m_editCatalogName = nullptr, *m_editPath = nullptr, *m_editDiskName = nullptr,
              *m_editStartAt = nullptr;
    QCheckBox *m_checkEject = nullptr, *m_checkHidden = nullptr; // Hidden: scan dot-names too
    QSplitter* m_splitter = nullptr; // the tree and the list, each under its label
    CContentsModel* m_listModel = nullptr;
    CSpaceView* m_pSpaceView = nullptr;           // the Contents area's "Space" view
    CContentsSwitch* m_pContentsSwitch = nullptr; // the list or the Space view

    // Hooks (tests): a scan's listing (null: the platform's), a call on the reading thread
    // before a read, the delay before a read's progress box, the eject.
    const CDirectoryLister* m_pScanLister = nullptr;
    std::function<void()> m_pfnBeforeRead;
    int m_nLoadProgressDelayMs = 300;
    std::function<void(std::string)> m_pfnStartEject;

  Q_SIGNALS:
    // Records were added, removed or renamed: positions held outside the item list may be stale.
    void CatalogsChanged();

  protected:
    bool OnInitDialog() override;
    void accept() override {} // Enter and Escape never end the dialog
    void reject() override {}
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Command and notification handlers, bound by ConnectMessageMap and ConnectCommands.
    void OnClose();
    void OnTreeSelChanged();
    void OnTreeKeyDown(int nKey);
    void OnTreeEndLabelEdit(QTreeWidgetItem* node, const QString& text);
    void OnListItemChanged();
    void OnListKeyDown(int nKey);
    void OnListEndLabelEdit(int nRow, const QString& text);
    void OnListOpenRow(int nRow); // a disk or folder row's node becomes the selection
    void OnGoToParent();          // Backspace or Alt+Up
    void OnDriveSelChange();
    void OnHiddenChanged(bool bChecked);
    void OnBrowse();
    void OnAdd();
    void OnCreateNew();
    void OnLoad();
    void OnSave() { DoSave(); }
    void OnSaveAs() { DoSaveAs(); }
    void OnCloseCatalogs();
    void OnRecentFile(const QString& path);
    void OnExport(int nID); // ID_FILE_EXPORT_CSV, _HTML or _SITE
    void OnFind();
    void OnFindDuplicates();
    void OnRefreshDrives();

  private:
    bool BuildCatalogNodesOrUndo(POSITION first); // false, nothing made, when memory runs out
    bool DoSave();                                // true when the catalogs were written
    bool DoSaveAs();
    int Ask(const CDocQuestion& question); // shows the document's box; its answer
    void UpdateRecentMenu();
    static QString s_strBrowsePath; // where the browse dialog opens: the path edit's text
    void CreateControls();
    void DoDataExchange();
    void ConnectMessageMap();
    void ConnectCommands();
    void ConnectContextMenus();
    void ConnectSpaceView(); // the Space view follows the selection and moves it
    void FillDriveBox();
    void FitListColumn(int nColumn, const QString& longest); // as wide as `longest` needs
    CContentsModel::Row MakeRow(POSITION position, const TItem& item) const;
    static QTreeWidgetItem* FindChildNode(QTreeWidgetItem* parent, POSITION position);
    // Removes the record's run and node; `ancestor` and those above lose its size.
    void RemoveRecordRun(POSITION position, QTreeWidgetItem* node, QTreeWidgetItem* ancestor);
    bool AskDeleteSelected(const QVector<POSITION>& positions); // true when answered Yes
    void RenameRecord(POSITION position, const QString& name);  // the record and both views
    QTreeWidgetItem* SelectedDiskNode() const;                  // the disk Update Disk works on, or nullptr
    void ApplyDiskUpdate(QTreeWidgetItem* diskNode, CItemList& scanned, qint64 nTotal);

    CCatalogDocument m_document;
    CWindowTitle m_title{this}; // the window's title and modified mark, as the document says
    CCommands* m_commands = nullptr;
    CDialogUnits m_units;
    QHash<int, QWidget*> m_controls;
    QLabel* m_statusText = nullptr;
    CLabelEditDelegate *m_treeDelegate = nullptr, *m_listDelegate = nullptr;
    CHeaderSortCycle* m_listSortCycle = nullptr;
    IPrompter* m_pPrompter = nullptr;
    CDiskScanJob* m_pScanJob = nullptr; // the scan under way, while its wait dialog runs
    std::unique_ptr<CCatalogRead> m_pStartedRead; // see AdoptStartedRead
    // The record the context menu was opened on, its "Find in this disk..." scope, its view.
    POSITION m_contextPos = nullptr, m_contextScope = nullptr;
    bool m_bContextListRow = false;
    bool m_bLoadRest = true;             // a multi-file load goes on after a rejected file
    bool m_bQuitAfterScan = false;       // the window was closed during the scan: close it after
    POSITION m_startAtCatalog = nullptr; // the catalog "Start [C] at" last went on from
};
