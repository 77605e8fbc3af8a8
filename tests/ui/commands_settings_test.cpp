// The commands are made once and shared: the context menus hold the menu bar's actions, not
// copies. Every settings key has one name of its own and a default of its type.

#include "tests/ui/window_fixtures.h"
#include "ui/Settings.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QSettings>

#include <gtest/gtest.h>

namespace
{

TEST(Commands, MenusAndContextMenusShareOneActionPerCommand)
{
    CQuandrelDlg dlg;
    const Rec kCatalog[] = {{0, ITEM_CATALOG, "Cat", 1}, {1, ITEM_DISK, "Disk", 1}, {2, ITEM_FILE, "f", 1}};
    LoadRecords(dlg, kCatalog, std::size(kCatalog));

    QSet<QAction*> menuBarActions;
    for (QAction* menu : dlg.findChild<QMenuBar*>()->actions())
        for (QAction* action : menu->menu()->actions())
            menuBarActions.insert(action);
    const POSITION disk = dlg.m_itemList.Next(dlg.m_itemList.GetHeadPosition());
    const POSITION file = dlg.m_itemList.Next(disk);
    QList<QAction*> first;
    for (const POSITION position : {disk, file}) {
        QMenu* menu = dlg.MakeContextMenu(position, position == file);
        QList<QAction*> actions;
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                actions << action;
        delete menu;
        if (position == disk) {
            // The disk's update is the File menu's command itself.
            EXPECT_TRUE(actions.contains(dlg.GetMenuCommand(ID_FILE_UPDATE_DISK)));
            EXPECT_TRUE(menuBarActions.contains(dlg.GetMenuCommand(ID_FILE_UPDATE_DISK)));
            first = actions;
        } else {
            // A second menu is made of the same actions, and deleting a menu leaves them alive.
            for (QAction* action : actions)
                EXPECT_TRUE(first.contains(action)) << action->text().toStdString();
            EXPECT_EQ(actions.size(), first.size() - 1);
        }
    }
}

TEST(Settings, EveryKeyHasItsOwnNameAndADefault)
{
    QSet<QString> names;
    for (int key = 0; key < CSettings::KeyCount; ++key) {
        const auto k = static_cast<CSettings::Key>(key);
        const QString name = CSettings::Name(k);
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(name.contains(QLatin1Char('/')));
        EXPECT_FALSE(names.contains(name));
        names.insert(name);
        EXPECT_TRUE(CSettings::Default(k).isValid());
    }
    // No value stored: the default; a stored one wins.
    Settings().remove(CSettings::Name(CSettings::AddDigits));
    EXPECT_EQ(CSettings::Value(CSettings::AddDigits).toInt(), 3);
    CSettings::SetValue(CSettings::AddDigits, 5);
    EXPECT_EQ(CSettings::Value(CSettings::AddDigits).toInt(), 5);
    Settings().remove(CSettings::Name(CSettings::AddDigits));
}

} // namespace
