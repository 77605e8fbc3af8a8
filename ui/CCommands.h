#pragma once
// CCommands: every command of the main window as one QAction, made once and shared by the menu
// bar, the context menus and the keyboard shortcuts. The tables in CCommands.cpp give each
// command its id, text and keys and each menu its entries; the window connects the actions to
// its handlers once (CQuandrelDlg::ConnectCommands) and enables or names them here only.
//
// A new command: an id below, a row in kCommands, an entry in a menu table, one connect.

#include <QHash>
#include <QObject>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

// Commands of the main window.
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
    ID_FILE_PUBLISH = 32803,        // the open catalogs published to a team library
    // The context menu of a tree node or a list row; they act on the record it was opened on.
    ID_RECORD_RENAME = 32810,
    ID_RECORD_DELETE = 32811,
    ID_RECORD_FIND_IN = 32812,
    ID_RECORD_COPY_PATH = 32813,
    ID_RECORD_PROPERTIES = 32814,
};

class CCommands final : public QObject
{
  public:
    // The actions belong to `window`; those with keys and no menu of their own are added to it.
    explicit CCommands(QWidget* window);

    // The command with this id, or nullptr.
    QAction* Action(int nID) const { return m_actions.value(nID); }
    // The window's menu bar, with "&Recent Files" after "&Close" (filled by the window).
    QMenuBar* MakeMenuBar();
    QMenu* RecentMenu() const { return m_menuRecent; }
    // A context menu for a record: Rename, Delete, Find in this disk, Update Disk (a disk only),
    // Copy path and Properties. It deletes itself when closed.
    QMenu* MakeRecordMenu(QWidget* parent, bool bDisk) const;

  private:
    QHash<int, QAction*> m_actions;
    QMenu* m_menuRecent = nullptr;
};
