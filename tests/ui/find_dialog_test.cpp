// The find panel over a small catalog: results as the user types, the controls' limits, errors
// in the panel, activating a hit in the main window, and results that follow catalog changes
// without ever holding a position of a removed record.

#include "platform/textformat.h"
#include "tests/ui/scripted_prompter.h"
#include "tests/ui/window_fixtures.h"
#include "ui/CFindDialog.h"
#include "ui/CQuandrelDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QHeaderView>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace
{

// One day in the time unit of the records: 86,400 seconds of 10,000,000 ticks each, so kTestTime -
// kDay falls on the day before the test time.
constexpr qint64 kDay = 864000000000LL;
// Records in list order, each with its depth (0 catalog, 1 disk, deeper for what a disk holds),
// kind, name, size and an optional time. song.MP3 and song.mp3 differ only in case, Music is a
// folder on two disks, one name is not ASCII, and readme.txt is the only hit dated a day earlier;
// the case, kind, Unicode and date cases below rely on these.
const Rec kCatalog[] = {
    {0, ITEM_CATALOG, "Cat", 2152731652},
    {1, ITEM_DISK, "Disk 1", 5244928},
    {2, ITEM_FOLDER, "Music", 5242980},
    {3, ITEM_FOLDER, "1990s", 5242880},
    {4, ITEM_FILE, "song.MP3", 5242880},
    {3, ITEM_FILE, "notes.txt", 100},
    {2, ITEM_FILE, "readme.txt", 2048, kTestTime - kDay}, // 2006-08-13
    {1, ITEM_DISK, "Disk 2", 2147483658},
    {2, ITEM_FOLDER, "Music", 0},
    {2, ITEM_FILE, "backup.ZIP", 2147483648},
    {2, ITEM_FILE, "\u00dcn\u00efcode.txt", 10},
    {0, ITEM_CATALOG, "Second", 1536},
    {1, ITEM_DISK, "D3", 1536},
    {2, ITEM_FILE, "song.mp3", 1536},
};

// The confirmation for deleting Disk 1: it holds the folders Music and 1990s and the files
// song.MP3, notes.txt and readme.txt, hence 2 folders and 3 files.
const QString kQuestion = QStringLiteral(
    "Delete \"Disk 1\" from the catalog?\n\nWith it go 2 folders and 3 files.\n\nThe files on the disk are not touched.");

// A shown main window over kCatalog, with its find panel open and a scripted prompter answering
// its questions.
class FindPanel : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The prompter is set before anything can ask a question, so that no real message box ever
        // blocks a test.
        dlg.SetPrompter(&prompter);
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        // The catalog is loaded before Find is triggered. The reset hook is connected last, so
        // every reset from then on is checked, including those the tests cause.
        Load(kCatalog, std::size(kCatalog));

        dlg.GetMenuCommand(ID_SEARCH_FIND)->trigger();
        // The panel is found as a child of the window; the Find test below shows there is only
        // ever one.
        panel = dlg.findChild<CFindDialog*>();
        ASSERT_NE(panel, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
        // Whatever the panel shows, at any moment, points at records of the list.
        QObject::connect(panel->m_resultsModel, &QAbstractItemModel::modelReset, panel,
                         [this] { ExpectHitsPointIntoTheList(); });
    }

    void Load(const Rec* records, std::size_t count) { LoadRecords(dlg, records, count); }

    // Waits until the query of the controls has run and its outcome is shown.
    void Settle()
    {
        // qWaitFor runs the event loop, so the typing-pause timer and the search's outcome are
        // both delivered. Ten seconds bound a search that never ends.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !panel->IsSearching(); }, 10000)) << "search never ended";
    }

    CFindResultsModel* Results() const { return panel->m_resultsModel; }

    // "name@disk" of every hit, in the order shown.
    QStringList Hits() const
    {
        // Catalog and disk records do not show up here as hits, although "Disk 1" and "Second"
        // contain an s.
        QStringList hits;
        for (int row = 0; row < Results()->rowCount(); ++row)
            hits << Results()->HitAt(row).name + QLatin1Char('@') + Results()->HitAt(row).disk;
        return hits;
    }

    // Gives -1 when no hit matches. A name alone is not enough, since Music is on two disks.
    int RowOf(const QString& name, const QString& disk) const
    {
        for (int row = 0; row < Results()->rowCount(); ++row) {
            if (Results()->HitAt(row).name == name && Results()->HitAt(row).disk == disk)
                return row;
        }
        return -1;
    }

    void ExpectHitsPointIntoTheList()
    {
        // The positions of every record now in the window's list, gathered by walking it from the
        // head.
        QSet<POSITION> live;
        for (POSITION pos = dlg.m_itemList.GetHeadPosition(); pos; pos = dlg.m_itemList.Next(pos))
            live.insert(pos);
        for (int row = 0; row < Results()->rowCount(); ++row) {
            const TSearchHit& hit = Results()->HitAt(row);
            // An ASSERT stops this check at the first stale hit, so GetAt below is never given a
            // position that is not in the list.
            ASSERT_TRUE(live.contains(hit.position)) << "stale hit " << hit.name.ToString().toStdString();
            EXPECT_EQ(dlg.m_itemList.GetAt(hit.position).name, hit.name);
        }
    }

    QTreeWidgetItem* Node(const QStringList& path)
    {
        return FindNodeByPath(dlg.m_tree, path);
    }

    // Puts a whole query into the controls (each change restarts the typing pause).
    void SetQuery(const QString& pattern, int mode = SEARCH_MODE_TEXT, bool bCase = false,
                  int kind = SEARCH_KIND_ANY, const QString& minSize = {}, const QString& maxSize = {},
                  const QDate& from = {}, const QDate& to = {})
    {
        // Every control is set on each call, so nothing from an earlier query carries over into
        // this one.
        panel->m_comboMode->setCurrentIndex(mode);
        panel->m_checkMatchCase->setChecked(bCase);
        panel->m_comboKind->setCurrentIndex(kind);
        panel->m_editMinSize->setText(minSize);
        panel->m_editMaxSize->setText(maxSize);
        // The check box turns a date limit on or off. An absent limit leaves the old date in the
        // edit, unchecked.
        panel->m_checkFrom->setChecked(from.isValid());
        if (from.isValid())
            panel->m_dateFrom->setDate(from);
        panel->m_checkTo->setChecked(to.isValid());
        if (to.isValid())
            panel->m_dateTo->setDate(to);
        // The pattern goes in last, after every limit, so the search that the last change starts
        // sees the whole query.
        panel->m_editPattern->setText(pattern);
    }

    void DeleteNode(QTreeWidgetItem* node)
    {
        dlg.SelectNode(node);
        // The answer is queued before the key press, since the confirmation is asked during it.
        // IDYES lets the delete go ahead.
        prompter.messageAnswers.enqueue(IDYES);
        QTest::keyClick(dlg.m_tree, Qt::Key_Delete);
    }

    CScriptedPrompter prompter;
    CQuandrelDlg dlg;
    CFindDialog* panel = nullptr;
};

} // namespace

TEST_F(FindPanel, HeadingClicksSortTheHitsFoldersFirst)
{
    // "s" gives hits of both kinds, spread over three disks, with equal sizes among them.
    panel->m_editPattern->setText(QStringLiteral("s"));
    // Searches at once, without waiting for the typing pause.
    panel->SearchNow();
    Settle();
    const QStringList listOrder = Hits();
    ASSERT_EQ(listOrder, (QStringList{"Music@Disk 1", "1990s@Disk 1", "song.MP3@Disk 1", "notes.txt@Disk 1",
                                      "Music@Disk 2", "song.mp3@D3"}));
    QHeaderView* header = panel->m_listResults->header();
    // Clicks the middle of a column's heading, as a user would.
    const auto click = [header](int column) {
        const QPoint centre(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                            header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, centre);
    };
    // Size: folders first (0 before 5242880 going up), equal sizes in list order.
    click(FIND_COLUMN_SIZE);
    // The folders come first: Music@Disk 2 (0), 1990s (5242880), Music@Disk 1 (5242980). The files
    // follow: notes.txt (100), song.mp3 (1536), song.MP3 (5242880). 1990s and song.MP3 share a
    // size but sit in different groups.
    EXPECT_EQ(Hits(), (QStringList{"Music@Disk 2", "1990s@Disk 1", "Music@Disk 1", "notes.txt@Disk 1",
                                   "song.mp3@D3", "song.MP3@Disk 1"}));
    click(FIND_COLUMN_SIZE);
    // The second click reverses the sizes but still puts the folders first.
    EXPECT_EQ(Hits(), (QStringList{"Music@Disk 1", "1990s@Disk 1", "Music@Disk 2", "song.MP3@Disk 1",
                                   "song.mp3@D3", "notes.txt@Disk 1"}));
    click(FIND_COLUMN_SIZE);
    // The third click ends the sort and gives back the order of the list.
    EXPECT_EQ(Hits(), listOrder);
    // Names regardless of case; the sort stays for the next search.
    click(FIND_COLUMN_NAME);
    // This new search is sorted by name as soon as it finishes, with no new click.
    panel->SearchNow();
    Settle();
    EXPECT_EQ(Hits(), (QStringList{"1990s@Disk 1", "Music@Disk 1", "Music@Disk 2", "notes.txt@Disk 1",
                                   "song.MP3@Disk 1", "song.mp3@D3"}));
    // Sizes right-aligned, in a column that fits them; the name takes the spare width.
    EXPECT_EQ(Results()->index(0, FIND_COLUMN_SIZE).data(Qt::TextAlignmentRole).value<Qt::Alignment>() &
                  Qt::AlignHorizontal_Mask,
              Qt::AlignRight);
    // The widest size there can be, grouped as 9,999,999,999,999, must fit in the Size column.
    EXPECT_GT(header->sectionSize(FIND_COLUMN_SIZE),
              panel->m_listResults->fontMetrics().horizontalAdvance(FormatSizeGrouped(9999999999999LL)));
    // The columns fill the view exactly, so there is neither a gap nor a horizontal scroll.
    EXPECT_EQ(header->length(), panel->m_listResults->viewport()->width());
}

TEST_F(FindPanel, FindOpensOnePanelWithTheFocusInThePattern)
{
    EXPECT_TRUE(panel->isVisible());
    EXPECT_FALSE(panel->isModal());
    EXPECT_EQ(panel->focusWidget(), panel->m_editPattern);
    panel->m_editPattern->setText(QStringLiteral("kept"));
    // The panel is only hidden, not destroyed, so Find shows the same panel again with its text
    // kept.
    panel->hide();
    dlg.GetMenuCommand(ID_SEARCH_FIND)->trigger();
    EXPECT_EQ(dlg.findChildren<CFindDialog*>().size(), 1);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->m_editPattern->text(), QStringLiteral("kept"));
    // The whole text is selected, so the next keys replace it.
    EXPECT_EQ(panel->m_editPattern->selectedText(), QStringLiteral("kept")) << "ready to be typed over";
}

TEST_F(FindPanel, TypingListsTheHitsWithTheirPlaceAndFormattedTexts)
{
    QSignalSpy finished(panel, &CFindDialog::SearchFinished);
    // The status stays empty before any query.
    EXPECT_EQ(panel->StatusText(), QString()) << "an empty query lists nothing";
    // Each key is a change that restarts the typing pause, yet only one search should follow.
    QTest::keyClicks(panel->m_editPattern, QStringLiteral("song"));
    Settle();
    EXPECT_EQ(finished.size(), 1) << "one search after the typing pause, not one per key";

    ASSERT_EQ(Results()->rowCount(), 2);
    QStringList first;
    for (int column = 0; column < FIND_COLUMN_COUNT; ++column)
        first << Results()->index(0, column).data().toString();
    EXPECT_EQ(first,
              (QStringList{"song.MP3", "Music/1990s/", "Disk 1", "Cat", "5,242,880", "2006-08-14 03:33:20"}));
    QStringList headings;
    for (int column = 0; column < FIND_COLUMN_COUNT; ++column)
        headings << Results()->headerData(column, Qt::Horizontal).toString();
    EXPECT_EQ(headings, (QStringList{"Name", "Path", "Disk", "Catalog", "Size", "Date"}));
    EXPECT_EQ(Hits().at(1), QStringLiteral("song.mp3@D3"));
    // song.mp3 lies directly on D3, so its path is empty.
    EXPECT_EQ(Results()->index(1, FIND_COLUMN_PATH).data().toString(), QString()) << "at the disk root";
    EXPECT_FALSE(Results()->index(0, FIND_COLUMN_NAME).data(Qt::DecorationRole).value<QIcon>().isNull());
    EXPECT_EQ(panel->StatusText(), QStringLiteral("2 hits"));

    // Narrowing the pattern replaces the hits; the counts read naturally.
    QTest::keyClicks(panel->m_editPattern, QStringLiteral(".m"));
    Settle();
    // "song.m" still matches both songs, since case is ignored by default.
    EXPECT_EQ(panel->StatusText(), QStringLiteral("2 hits"));
    QTest::keyClicks(panel->m_editPattern, QStringLiteral("p3x"));
    // "song.mp3x" matches nothing, so the list empties and the count reads "No hits".
    Settle();
    EXPECT_EQ(Results()->rowCount(), 0);
    EXPECT_EQ(panel->StatusText(), QStringLiteral("No hits"));
    panel->m_editPattern->setText(QStringLiteral("backup"));
    Settle();
    // A single hit is counted in the singular.
    EXPECT_EQ(panel->StatusText(), QStringLiteral("1 hit"));

    // Emptying the pattern empties the list.
    panel->m_editPattern->clear();
    // An empty pattern with no limits is no query at all, so the status goes back to empty instead
    // of "No hits".
    Settle();
    EXPECT_EQ(Results()->rowCount(), 0);
    EXPECT_EQ(panel->StatusText(), QString());
}

TEST_F(FindPanel, ControlsGiveTheModeCaseKindSizeAndDateLimits)
{
    constexpr int kText = SEARCH_MODE_TEXT, kWild = SEARCH_MODE_WILDCARD, kRegex = SEARCH_MODE_REGEX;
    constexpr int kAny = SEARCH_KIND_ANY, kFiles = SEARCH_KIND_FILES, kFolders = SEARCH_KIND_FOLDERS;
    struct Case {
        const char* pattern;
        int mode;
        bool bCase;
        int kind;
        const char* minSize;
        const char* maxSize;
        int fromDay, toDay; // of August 2006; 0: no limit
        const char* hits;   // "name@disk", in list order
    };
    // Worked limits: "5M" is 5242880 bytes, which keeps the two folders at or above it, song.MP3
    // at exactly it, and backup.ZIP. " 1.5k " to "2 KB" is 1536 to 2048, which among files keeps
    // song.mp3 and readme.txt.
    const Case cases[] = {
        {"MP3", kText, true, kAny, "", "", 0, 0, "song.MP3@Disk 1"},
        {"SONG", kText, true, kAny, "", "", 0, 0, ""},
        {"*.txt", kWild, false, kAny, "", "", 0, 0,
         "notes.txt@Disk 1,readme.txt@Disk 1,\u00dcn\u00efcode.txt@Disk 2"},
        {"\u00fc*", kWild, false, kAny, "", "", 0, 0, "\u00dcn\u00efcode.txt@Disk 2"},
        {"^[a-z]+\\.txt$", kRegex, false, kAny, "", "", 0, 0, "notes.txt@Disk 1,readme.txt@Disk 1"},
        {"music", kText, false, kFolders, "", "", 0, 0, "Music@Disk 1,Music@Disk 2"},
        {"music", kText, false, kFiles, "", "", 0, 0, ""},
        // An empty pattern with a limit lists what the limit lets through, folders included.
        {"", kText, false, kAny, "5M", "", 0, 0,
         "Music@Disk 1,1990s@Disk 1,song.MP3@Disk 1,backup.ZIP@Disk 2"},
        {"", kText, false, kFiles, " 1.5k ", "2 KB", 0, 0, "readme.txt@Disk 1,song.mp3@D3"},
        {"", kText, false, kAny, "2G", "2147483648", 0, 0, "backup.ZIP@Disk 2"},
        // Whole days, both ends included.
        {"", kText, false, kAny, "", "", 13, 13, "readme.txt@Disk 1"},
        {".txt", kText, false, kAny, "", "", 14, 0, "notes.txt@Disk 1,\u00dcn\u00efcode.txt@Disk 2"},
        {"", kText, false, kFiles, "", "", 0, 13, "readme.txt@Disk 1"},
    };
    // Day 0 gives an invalid date, which SetQuery turns into no limit.
    auto day = [](int nDay) { return nDay ? QDate(2006, 8, nDay) : QDate(); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        // Each case replaces every control, so the cases do not depend on one another.
        SetQuery(QString::fromUtf8(c.pattern), c.mode, c.bCase, c.kind, QString::fromUtf8(c.minSize),
                 QString::fromUtf8(c.maxSize), day(c.fromDay), day(c.toDay));
        Settle();
        EXPECT_EQ(Hits().join(QLatin1Char(',')), QString::fromUtf8(c.hits));
    }
}

TEST_F(FindPanel, BadPatternsAndLimitsShowTheirErrorInThePanel)
{
    SetQuery(QStringLiteral("song"));
    Settle();
    ASSERT_EQ(Results()->rowCount(), 2);

    struct Case {
        int mode;
        const char* pattern;
        const char* minSize;
        const char* maxSize;
        const char* error;
    };
    // Each bad input here comes after a good query that had hits, which the check below relies on.
    const Case cases[] = {
        {SEARCH_MODE_REGEX, "(song", "", "", "Invalid regular expression: "},
        {SEARCH_MODE_REGEX, "[", "", "", "Invalid regular expression: "},
        {SEARCH_MODE_TEXT, "song", "12Q", "", "Size at least: not a size"},
        {SEARCH_MODE_TEXT, "song", "", "99999999999T", "Size at most: not a size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        SetQuery(QString::fromUtf8(c.pattern), c.mode, false, SEARCH_KIND_ANY, QString::fromUtf8(c.minSize),
                 QString::fromUtf8(c.maxSize));
        Settle();
        EXPECT_TRUE(panel->StatusText().startsWith(QString::fromUtf8(c.error)))
            << panel->StatusText().toStdString();
        // A failed query clears the earlier hits, so stale results can never pass for results of
        // the new query.
        EXPECT_EQ(Results()->rowCount(), 0) << "hits of an earlier query are not left standing";
    }

    // A mended pattern searches again.
    SetQuery(QStringLiteral("(song)"), SEARCH_MODE_REGEX);
    Settle();
    EXPECT_EQ(panel->StatusText(), QStringLiteral("2 hits"));

    // A pattern the engine gives up on is an error, never "no hits".
    const Rec extra[] = {{0, ITEM_CATALOG, "X", 0}, {1, ITEM_DISK, "D", 0},
                         {2, ITEM_FILE, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!", 0}};
    // These records replace the catalog, so the pattern only meets the long string of a's.
    Load(extra, std::size(extra));
    // The signal is emitted after the records are in place, so the next query runs over them.
    Q_EMIT dlg.CatalogsChanged();
    // Nested repetition against a's that end in '!' makes a backtracking engine try a vast number
    // of splits before it fails. The panel must report that as an error.
    SetQuery(QStringLiteral("(a+)+$"), SEARCH_MODE_REGEX);
    EXPECT_TRUE(QTest::qWaitFor(
        [this] { return panel->StatusText().startsWith(QStringLiteral("The pattern is too complex: ")); }, 10000))
        << panel->StatusText().toStdString();
    EXPECT_EQ(Results()->rowCount(), 0);
}

TEST_F(FindPanel, ActivatingAHitSelectsItsHolderNodeAndItsRow)
{
    // A file and a folder alike: the node of the record holding it, ancestors expanded, and the
    // record's own row selected in the contents list.
    struct Case {
        const char* name;
        const char* disk;
        QStringList node;
        const char* row; // as the contents list shows it
    };
    const Case cases[] = {
        {"song.MP3", "Disk 1", {"Cat", "Disk 1", "Music", "1990s"}, "song"},
        {"1990s", "Disk 1", {"Cat", "Disk 1", "Music"}, "1990s"},
        {"Music", "Disk 2", {"Cat", "Disk 2"}, "Music"},
        {"song.mp3", "D3", {"Second", "D3"}, "song"},
        {"readme.txt", "Disk 1", {"Cat", "Disk 1"}, "readme"},
    };
    // An empty pattern alone lists nothing, but a minimum size of 0 lets every record that is a
    // hit through.
    SetQuery(QString(), SEARCH_MODE_TEXT, false, SEARCH_KIND_ANY, QStringLiteral("0"));
    Settle();
    bool bDoubleClick = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int row = RowOf(QString::fromUtf8(c.name), QString::fromUtf8(c.disk));
        ASSERT_GE(row, 0);
        const POSITION position = Results()->HitAt(row).position;
        const QModelIndex index = Results()->index(row, 0);
        // The current row is the one that Enter activates in the other branch.
        panel->m_listResults->setCurrentIndex(index);
        // Double-click and Enter, in turn.
        if (bDoubleClick) {
            // Scrolling first keeps the row's rectangle inside the viewport, so the clicks land on
            // it.
            panel->m_listResults->scrollTo(index);
            const QPoint centre = panel->m_listResults->visualRect(index).center();
            // The events of a real double-click: a click, then the double-click.
            QTest::mouseClick(panel->m_listResults->viewport(), Qt::LeftButton, {}, centre);
            QTest::mouseDClick(panel->m_listResults->viewport(), Qt::LeftButton, {}, centre);
        } else {
            QTest::keyClick(panel->m_listResults, Qt::Key_Return);
        }
        // The cases alternate between the two ways of activating a hit, so each way is tried with
        // files and with folders.
        bDoubleClick = !bDoubleClick;

        QTreeWidgetItem* expected = Node(c.node);
        ASSERT_NE(expected, nullptr);
        // The node selected is that of the holder, one level above the hit: song.MP3 leads to
        // 1990s, and 1990s leads to Music.
        EXPECT_EQ(dlg.m_tree->currentItem(), expected);
        for (QTreeWidgetItem* above = expected->parent(); above; above = above->parent())
            EXPECT_TRUE(above->isExpanded()) << above->text(0).toStdString();
        const QModelIndexList selected = dlg.m_list->selectionModel()->selectedRows();
        ASSERT_EQ(selected.size(), 1);
        // Rows are matched by list position, not by name, so the row of this very record is
        // checked.
        EXPECT_EQ(dlg.m_listModel->PositionAt(selected.first().row()), position);
        // The contents list shows song.MP3 as "song", so the expected text is that of the list,
        // not the hit's name.
        EXPECT_EQ(selected.first().data().toString(), QString::fromUtf8(c.row));
        EXPECT_EQ(dlg.m_list->currentIndex().row(), selected.first().row());
        EXPECT_TRUE(panel->isVisible()) << "the panel stays open for the next hit";
    }
    // Activating hits only moves the selection; the document must not be marked changed.
    EXPECT_FALSE(dlg.Document().IsModified());
}

TEST_F(FindPanel, SelectRecordRefusesPositionsThatAreNotInTheList)
{
    dlg.SelectNode(Node({"Second"}));
    CItemList other;
    // A valid position, but in another list, which SelectRecord must refuse just as it refuses
    // null.
    const POSITION foreign = other.AddTail(TItem());
    EXPECT_FALSE(dlg.SelectRecord(nullptr));
    EXPECT_FALSE(dlg.SelectRecord(foreign));
    EXPECT_EQ(dlg.m_tree->currentItem(), Node({"Second"})) << "nothing moved";

    // A catalog has no row: its own node.
    EXPECT_TRUE(dlg.SelectRecord(dlg.m_itemList.GetHeadPosition()));
    EXPECT_EQ(dlg.m_tree->currentItem(), Node({"Cat"}));
}

TEST_F(FindPanel, DeletingTheDiskOfHitsRefreshesTheResults)
{
    SetQuery(QStringLiteral("song"));
    Settle();
    ASSERT_EQ(Hits(), (QStringList{"song.MP3@Disk 1", "song.mp3@D3"}));

    // The hits go at once, before anything could use them; the query runs again by itself.
    DeleteNode(Node({"Cat", "Disk 1"}));
    ASSERT_EQ(prompter.calls.size(), 1);
    EXPECT_EQ(prompter.calls[0].text, kQuestion);
    // The results are empty at once, before the rerun settles, so no moment shows a hit on a
    // removed record.
    EXPECT_EQ(Results()->rowCount(), 0);
    Settle();
    EXPECT_EQ(Hits(), (QStringList{"song.mp3@D3"}));
    EXPECT_EQ(panel->StatusText(), QStringLiteral("1 hit"));

    // The remaining hit still leads to its record.
    panel->m_listResults->setCurrentIndex(Results()->index(0, 0));
    QTest::keyClick(panel->m_listResults, Qt::Key_Return);
    EXPECT_EQ(dlg.m_tree->currentItem(), Node({"Second", "D3"}));

    // A change while a search is still running: its result, taken before the change, is dropped.
    panel->m_editPattern->setText(QStringLiteral("s"));
    // The search is started and the catalog deleted before the event loop runs, so the search
    // began over records that are now gone.
    panel->SearchNow();
    DeleteNode(Node({"Second"}));
    EXPECT_EQ(Results()->rowCount(), 0);
    Settle();
    // Of the records left, only the Music folder on Disk 2 contains an s.
    EXPECT_EQ(Hits(), (QStringList{"Music@Disk 2"}));

    // A change while the panel is closed: nothing stale is shown when it opens again.
    panel->hide();
    // Disk 2 goes while the panel is hidden, which leaves Cat with no disks and nothing to match.
    DeleteNode(Node({"Cat", "Disk 2"}));
    EXPECT_EQ(Results()->rowCount(), 0);
    dlg.GetMenuCommand(ID_SEARCH_FIND)->trigger();
    Settle();
    EXPECT_EQ(Results()->rowCount(), 0);
    // Reopening reruns the kept pattern over what is left and finds nothing.
    EXPECT_EQ(panel->StatusText(), QStringLiteral("No hits"));
}

TEST_F(FindPanel, ManyHitsAreCountedWithGrouping)
{
    std::vector<Rec> many{{0, ITEM_CATALOG, "Big", 0}, {1, ITEM_DISK, "Disk", 0}};
    std::vector<QByteArray> names;
    // The names are kept in a vector that outlives the records, since each record only holds a
    // pointer to its name's bytes.
    for (int i = 0; i < 1234; ++i)
        names.push_back(QByteArray("file") + QByteArray::number(i) + ".dat");
    for (const QByteArray& name : names)
        many.push_back({2, ITEM_FILE, name.constData(), 1});
    Load(many.data(), many.size());
    Q_EMIT dlg.CatalogsChanged();

    SetQuery(QStringLiteral("*.dat"), SEARCH_MODE_WILDCARD);
    Settle();
    EXPECT_EQ(Results()->rowCount(), 1234);
    // 1234 is counted with a group separator, as "1,234".
    EXPECT_EQ(panel->StatusText(), QStringLiteral("1,234 hits"));
}

// "Find in this disk..." shows its limit with a button that ends it; Find... (Ctrl+F) always
// searches everything open.
TEST_F(FindPanel, AScopedSearchShowsItsScopeAndFindSearchesEverything)
{
    // Disk 1's position, taken from its node, which FindIn then uses as the scope of the search.
    const POSITION disk1 = CQuandrelDlg::NodePosition(Node({"Cat", "Disk 1"}));
    SetQuery(QStringLiteral("song"));
    Settle();
    ASSERT_EQ(Hits().size(), 2);
    EXPECT_FALSE(panel->m_buttonEverywhere->isVisible());

    // The limit's button.
    dlg.FindIn(disk1);
    Settle();
    EXPECT_EQ(panel->ScopeText(), QStringLiteral("In Cat / Disk 1"));
    EXPECT_TRUE(panel->m_buttonEverywhere->isVisible());
    EXPECT_EQ(Hits(), QStringList{"song.MP3@Disk 1"});
    // The button ends the limit and searches everything again.
    QTest::mouseClick(panel->m_buttonEverywhere, Qt::LeftButton);
    Settle();
    EXPECT_EQ(panel->ScopeText(), QStringLiteral("In all open catalogs"));
    EXPECT_FALSE(panel->m_buttonEverywhere->isVisible());
    EXPECT_EQ(Hits().size(), 2);

    // The menu command (Ctrl+F reaches it: Keyboard.ShortcutsReachTheirCommands).
    EXPECT_EQ(dlg.GetMenuCommand(ID_SEARCH_FIND)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F));
    dlg.FindIn(disk1);
    Settle();
    ASSERT_EQ(Hits().size(), 1);
    // Find drops a scope that FindIn set, even while a scoped search is shown.
    dlg.GetMenuCommand(ID_SEARCH_FIND)->trigger();
    Settle();
    EXPECT_EQ(panel->ScopeText(), QStringLiteral("In all open catalogs"));
    EXPECT_FALSE(panel->m_buttonEverywhere->isVisible());
    EXPECT_EQ(Hits().size(), 2);
}

// Long paths give way: the name keeps what it needs (up to a third of the view), and Size and
// Date stay in view; the path is elided in the middle.
TEST_F(FindPanel, LongPathsNeverPushSizeAndDateOutOfView)
{
    // A path 38 folders deep, at depths 2 to 39, with the file at depth 40.
    std::vector<Rec> deep{{0, ITEM_CATALOG, "Deep", 0}, {1, ITEM_DISK, "Disk", 0}};
    std::vector<QByteArray> names;
    for (int level = 2; level < 40; ++level)
        names.push_back("a-rather-long-folder-name-" + QByteArray::number(level));
    for (int level = 2; level < 40; ++level)
        deep.push_back({level, ITEM_FOLDER, names[static_cast<std::size_t>(level - 2)].constData(), 0});
    deep.push_back({40, ITEM_FILE, "the-file-we-are-looking-for.txt", 1});
    Load(deep.data(), deep.size());
    Q_EMIT dlg.CatalogsChanged();
    // Wide enough for the columns' contents in the view's own font (900 px at 6 px a character),
    // whatever font the system gives.
    panel->resize(150 * panel->m_listResults->fontMetrics().averageCharWidth(), panel->height());
    SetQuery(QStringLiteral("looking-for"));
    Settle();
    ASSERT_EQ(Results()->rowCount(), 1);

    QTreeView* view = panel->m_listResults;
    QHeaderView* header = view->header();
    const int width = view->viewport()->width();
    // The right edge of Date is inside the viewport, so Size, which lies before it, is in view
    // too.
    EXPECT_LE(header->sectionViewportPosition(FIND_COLUMN_DATE) + header->sectionSize(FIND_COLUMN_DATE), width);
    const int nameNeeds = view->fontMetrics().horizontalAdvance(QStringLiteral("the-file-we-are-looking-for.txt"));
    // The name needs either its full width or a third of the view, whichever is smaller.
    EXPECT_GE(header->sectionSize(FIND_COLUMN_NAME), qMin(nameNeeds, width / 3));
    EXPECT_EQ(view->textElideMode(), Qt::ElideMiddle);
}

TEST(FindSizeLimit, ReadsBytesAndUnitsOf1024)
{
    struct Case {
        const char* text;
        bool ok;
        std::optional<qint64> value;
    };
    // Units count in 1024s: 1.5K is 1536, and 8388607T is (2^23 - 1) × 2^40, the last whole count
    // of T below 2^63. 8388608T and 2^63 in bytes both overflow a qint64 and are refused. Empty or
    // blank text is accepted as no limit.
    const Case cases[] = {
        {"", true, std::nullopt},
        {"   ", true, std::nullopt},
        {"0", true, 0},
        {"1536", true, 1536},
        {"1k", true, 1024},
        {"1.5K", true, 1536},
        {"700M", true, 700LL << 20},
        {"4 GB", true, 4LL << 30},
        {"2T", true, 2LL << 40},
        {"0.1k", true, 102},
        {"8388607T", true, 8388607LL << 40},
        {"8388608T", false, std::nullopt},
        {"9223372036854775807", true, 9223372036854775807LL},
        {"9223372036854775808", false, std::nullopt},
        {"-1", false, std::nullopt},
        {"1X", false, std::nullopt},
        {"K", false, std::nullopt},
        {"1e3", false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The value starts at 42, so the check proves it is overwritten, even to nullopt, on empty
        // and on failed input.
        std::optional<qint64> value = 42;
        EXPECT_EQ(ParseSizeLimit(QString::fromUtf8(c.text), value), c.ok);
        EXPECT_EQ(value, c.value);
    }
}
