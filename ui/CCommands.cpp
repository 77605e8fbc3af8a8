/*
 * Builds every command of the main window as one QAction from a single table, then lays the same
 * action objects into the menu bar and the record context menu from per-menu id tables. Because
 * each action exists once, keyed by its id, enabling or renaming it shows wherever it appears.
 * RecentMenu stays null until MakeMenuBar has run.
 */
#include "ui/CCommands.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include <iterator>

namespace
{

// One row of the command table; ids must be unique, since QHash::insert with an id already present
// replaces the earlier action.
struct CCommand {
    int nID;
    const char* text;
    const char* keys; // in QKeySequence's portable text, nullptr for none
};

// Every command with its text and, beside the mnemonics, the desktop's usual keys.
const CCommand kCommands[] = {
    {ID_FILE_LOAD, "&Load...", "Ctrl+O"},
    {ID_FILE_SAVE, "&Save", "Ctrl+S"},
    {ID_FILE_SAVE_AS, "Save &As...", "Ctrl+Shift+S"},
    {ID_FILE_CLOSE, "&Close", "Ctrl+W"},
    {ID_FILE_EXPORT_CSV, "Export To CS&V...", nullptr},
    {ID_FILE_EXPORT_HTML, "Export To HT&ML...", nullptr},
    {ID_FILE_EXPORT_SITE, "Export To &Browsable HTML...", nullptr},
    {ID_FILE_PUBLISH, "&Publish to Library...", nullptr},
    {ID_FILE_UPDATE_DISK, "&Update Disk...", nullptr},
    {ID_FILE_EXIT, "E&xit", "Ctrl+Q"},
    {ID_SEARCH_FIND, "&Find...", "Ctrl+F"},
    {ID_SEARCH_DUPLICATES, "Find &Duplicates...", nullptr},
    {ID_HELP_USING, "&Using Quandrel", "F1"},
    {ID_HELP_ABOUT, "&About...", nullptr},
    {ID_VIEW_REFRESH_DRIVES, "", "F5"},
    {ID_RECORD_RENAME, "&Rename", nullptr},
    {ID_RECORD_DELETE, "&Delete", nullptr},
    {ID_RECORD_FIND_IN, "&Find in this disk...", nullptr},
    {ID_RECORD_COPY_PATH, "Copy &path", nullptr},
    {ID_RECORD_PROPERTIES, "Pr&operties", nullptr},
};

// The menus: an entry with id 0 is a separator, kRecentFiles the recent files' submenu.
constexpr int kRecentFiles = -1;
// kRecentFiles is negative, so it cannot be taken for a command id, which are all positive, or for
// the separator 0.
constexpr int kFileMenu[] = {
    ID_FILE_LOAD,        ID_FILE_SAVE,
    ID_FILE_SAVE_AS,     ID_FILE_CLOSE,
    kRecentFiles,        0,
    ID_FILE_EXPORT_CSV,  ID_FILE_EXPORT_HTML,
    ID_FILE_EXPORT_SITE, ID_FILE_PUBLISH,
    0,
    ID_FILE_UPDATE_DISK, 0,
    ID_FILE_EXIT,
};
constexpr int kSearchMenu[] = {ID_SEARCH_FIND, ID_SEARCH_DUPLICATES};
constexpr int kHelpMenu[] = {ID_HELP_USING, ID_HELP_ABOUT};
// Commands that have keys but no menu entry: the window takes them.
constexpr int kWindowOnly[] = {ID_VIEW_REFRESH_DRIVES};

} // namespace

CCommands::CCommands(QWidget* window) : QObject(window)
{
    for (const CCommand& command : kCommands) {
        // The window is the parent of every action, so the actions outlive any menu that shows
        // them, the self-deleting context menus included.
        auto* action = new QAction(QString::fromLatin1(command.text), window);
        // The id stored on the action lets the command be identified from the QAction alone.
        action->setData(command.nID);
        if (command.keys)
            action->setShortcut(QKeySequence(QString::fromLatin1(command.keys)));
        m_actions.insert(command.nID, action);
    }
    // A shortcut fires only for an action added to a widget; the refresh command is in no menu, so
    // it is added to the window itself.
    for (const int nID : kWindowOnly)
        window->addAction(Action(nID));
}

QMenuBar* CCommands::MakeMenuBar()
{
    auto* menuBar = new QMenuBar;
    // Walks the table in order: 0 adds a separator, kRecentFiles the submenu, any other id the
    // shared action with that id.
    const auto addMenu = [this, menuBar](const char* title, const int* entries, std::size_t count) {
        QMenu* menu = menuBar->addMenu(QString::fromLatin1(title));
        for (std::size_t i = 0; i < count; ++i) {
            if (entries[i] == 0) {
                menu->addSeparator();
            } else if (entries[i] == kRecentFiles) {
                m_menuRecent = menu->addMenu(QStringLiteral("&Recent Files"));
                // Disabled until the window fills it, so an empty submenu cannot be opened.
                m_menuRecent->setEnabled(false);
            } else {
                menu->addAction(Action(entries[i]));
            }
        }
    };
    addMenu("&File", kFileMenu, std::size(kFileMenu));
    // "Sea&rch": Alt+S belongs to the "&Save" button.
    addMenu("Sea&rch", kSearchMenu, std::size(kSearchMenu));
    addMenu("&Help", kHelpMenu, std::size(kHelpMenu));
    return menuBar;
}

QMenu* CCommands::MakeRecordMenu(QWidget* parent, bool bDisk) const
{
    auto* menu = new QMenu(parent);
    // Closing the menu deletes only the menu; its actions belong to the window and stay.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(Action(ID_RECORD_RENAME));
    menu->addAction(Action(ID_RECORD_DELETE));
    menu->addSeparator();
    menu->addAction(Action(ID_RECORD_FIND_IN));
    // Only a disk's menu offers Update Disk; it is the same action as the File menu's entry.
    if (bDisk)
        menu->addAction(Action(ID_FILE_UPDATE_DISK));
    menu->addAction(Action(ID_RECORD_COPY_PATH));
    menu->addSeparator();
    menu->addAction(Action(ID_RECORD_PROPERTIES));
    return menu;
}
