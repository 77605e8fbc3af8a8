/*
 * Tests the catalog search: FindItems, CSearchMatcher, the sliced CSearchRun and the detached
 * CSearchSnapshot are checked two ways. Some tests use hand-written expectations over a small
 * fixture. Others compare against a plain reference search over generated lists. The item list is
 * flat: catalog records sit at level 0, disks at level 1, and folders and files at level 2 and
 * deeper. Each hit is rendered as "catalog / disk / path+name" so that whole result lists can be
 * compared. The reference matchers rely on QString::contains, QChar::toCaseFolded and
 * QRegularExpression, so every mode's answers are measured against Qt's. Further tests cover
 * invalid and runaway regular expressions, cancellation, sinks that stop the walk, and searches on
 * worker threads.
 */
#include "model/search.h"

#include "platform/filetime.h"
#include "tests/support/search_cases.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <climits>
#include <cstdio>
#include <memory>

#include <gtest/gtest.h>

#include <QStringList>

#include <thread>

namespace {

// Converts a calendar date at the given hour, with minutes and seconds at zero, to the file-time
// scale the items store, so the date filters below can be written as readable dates.
qint64 Day(int year, int month, int day, int hour = 0)
{
    return CalendarToFileTime(CCalendarTime{year, month, day, hour, 0, 0});
}

// Fields are filled in TItem's order: name, kind, level, size, time. Size and time default to
// zero, which is what the catalog, disk and most folder records here carry.
TItem Item(const char* name, qint32 kind, qint32 level, qint64 size = 0, qint64 time = 0)
{
    return TItem{QString::fromUtf8(name), kind, level, size, time};
}

// Two catalogs, three disks, nested folders, names with non-ASCII letters.
void BuildFixture(CItemList& list)
{
    // Nesting comes from the level alone: a record belongs to the nearest earlier record one level
    // up. "Blur - Song 2.MP3" at level 3 follows a level 4 file, so it lies in 1990s beside
    // Nirvana, not inside it.
    list.AddTail(Item("Music", ITEM_CATALOG, 0));
    list.AddTail(Item("Disk 001", ITEM_DISK, 1));
    list.AddTail(Item("1990s", ITEM_FOLDER, 2, 0, Day(2001, 1, 1)));
    list.AddTail(Item("Nirvana", ITEM_FOLDER, 3, 0, Day(2001, 1, 2)));
    list.AddTail(Item("Smells Like Teen Spirit.mp3", ITEM_FILE, 4, 5 * 1048576, Day(2001, 1, 3)));
    list.AddTail(Item("Blur - Song 2.MP3", ITEM_FILE, 3, 2 * 1048576, Day(2001, 1, 4)));
    list.AddTail(Item("readme.txt", ITEM_FILE, 2, 100, Day(2005, 6, 1)));
    list.AddTail(Item("Disk 002", ITEM_DISK, 1));
    list.AddTail(Item("Café del Mar", ITEM_FOLDER, 2, 0, Day(2010, 7, 1)));
    list.AddTail(Item("ÉTÉ.flac", ITEM_FILE, 3, 30 * 1048576, Day(2010, 7, 2)));
    list.AddTail(Item("ΣΊΣΥΦΟΣ.txt", ITEM_FILE, 2, 1024, Day(2010, 7, 3)));
    list.AddTail(Item("Track [01].mp3", ITEM_FILE, 2, 1023, Day(2010, 7, 4)));
    list.AddTail(Item("Photos", ITEM_CATALOG, 0));
    list.AddTail(Item("Backup", ITEM_DISK, 1));
    list.AddTail(Item("2008", ITEM_FOLDER, 2, 0, Day(2008, 1, 1)));
    list.AddTail(Item("a", ITEM_FOLDER, 3));
    list.AddTail(Item("b", ITEM_FOLDER, 4));
    list.AddTail(Item("c", ITEM_FOLDER, 5));
    list.AddTail(Item("deep.jpg", ITEM_FILE, 6, 4096, Day(2008, 1, 2)));
    list.AddTail(Item("\xE2\x84\xAA" "elvin.txt", ITEM_FILE, 2, 1, Day(2008, 1, 3)));  // Kelvin sign
}

QString Line(const TSearchHit& hit)
{
    // hit.path already ends with a slash, so the name is joined without one. A record at the disk
    // root has an empty path, which gives "Music / Disk 001 / readme.txt".
    return hit.catalog + QStringLiteral(" / ") + hit.disk + QStringLiteral(" / ") + hit.path + hit.name;
}

QStringList Lines(const std::vector<TSearchHit>& hits)
{
    QStringList lines;
    for (const TSearchHit& hit : hits)
        lines << Line(hit);
    return lines;
}

QStringList Expect(std::initializer_list<const char*> lines)
{
    // Converts from UTF-8 so that non-ASCII expectations compare equal to the QStrings built from
    // hits.
    QStringList out;
    for (const char* line : lines)
        out << QString::fromUtf8(line);
    return out;
}

TSearchQuery Query(const char* pattern, int mode = SEARCH_MODE_TEXT, bool caseSensitive = false)
{
    // Kind and the size and time filters stay at TSearchQuery's defaults; the expectations below
    // assume those defaults restrict nothing.
    TSearchQuery query;
    query.pattern = QString::fromUtf8(pattern);
    query.nMode = mode;
    query.bCaseSensitive = caseSensitive;
    return query;
}

TSearchQuery WithKind(TSearchQuery query, int kind)
{
    // Each With helper takes the query by value and returns the changed copy, so they nest, as in
    // WithKind(WithSize(Query(""), ...), ...).
    query.nKind = kind;
    return query;
}

TSearchQuery WithSize(TSearchQuery query, std::optional<qint64> minSize, std::optional<qint64> maxSize)
{
    query.minSize = minSize;
    query.maxSize = maxSize;
    return query;
}

TSearchQuery WithTime(TSearchQuery query, std::optional<qint64> from, std::optional<qint64> to)
{
    query.timeFrom = from;
    query.timeTo = to;
    return query;
}

struct TCase {
    // Label streamed with every failed expectation so the failing case can be identified.
    const char* what;
    TSearchQuery query;
    QStringList expected;
};

}  // namespace

TEST(Search, QueriesOverFixture)
{
    CItemList list;
    BuildFixture(list);
    // The expected lists keep record order, so each case also checks that hits come out in the
    // order of the list.
    const auto kSpirit = "Music / Disk 001 / 1990s/Nirvana/Smells Like Teen Spirit.mp3";
    const auto kBlur = "Music / Disk 001 / 1990s/Blur - Song 2.MP3";
    const auto kReadme = "Music / Disk 001 / readme.txt";
    const auto kCafe = "Music / Disk 002 / Café del Mar";
    const auto kEte = "Music / Disk 002 / Café del Mar/ÉTÉ.flac";
    const auto kSisyphus = "Music / Disk 002 / ΣΊΣΥΦΟΣ.txt";
    const auto kTrack = "Music / Disk 002 / Track [01].mp3";
    const auto kDeep = "Photos / Backup / 2008/a/b/c/deep.jpg";
    const auto kKelvin = "Photos / Backup / \xE2\x84\xAA" "elvin.txt";

    const TCase cases[] = {
        {"text, contained, any case", Query("song"), Expect({kBlur})},
        {"text, case-sensitive miss", Query("song", SEARCH_MODE_TEXT, true), Expect({})},
        {"text, case-sensitive hit", Query("Song", SEARCH_MODE_TEXT, true), Expect({kBlur})},
        {"text matches folders too", Query("nirv"), Expect({"Music / Disk 001 / 1990s/Nirvana"})},
        {"catalogs and disks are never hits", Query("disk"), Expect({})},
        {"text, whole name", Query("readme.txt"), Expect({kReadme})},
        {"text longer than every name", Query("Smells Like Teen Spirit.mp3 and more"), Expect({})},
        {"text, pattern characters are literal", Query("*.mp3"), Expect({})},
        {"text, non-ASCII folding", Query("CAFÉ"), Expect({kCafe})},
        {"text, Greek final sigma folds", Query("σίσυφος"), Expect({kSisyphus})},
        {"text, Kelvin sign folds to k", Query("KELVIN"), Expect({kKelvin})},
        {"text, non-ASCII case-sensitive", Query("été", SEARCH_MODE_TEXT, true), Expect({})},
        {"deep folder gives path and disk", Query("deep"), Expect({kDeep})},
        {"wildcard, any case", Query("*.mp3", SEARCH_MODE_WILDCARD), Expect({kSpirit, kBlur, kTrack})},
        {"wildcard, case-sensitive", Query("*.MP3", SEARCH_MODE_WILDCARD, true), Expect({kBlur})},
        {"wildcard is anchored", Query("blur", SEARCH_MODE_WILDCARD), Expect({})},
        {"wildcard, '?' is one character", Query("?.txt", SEARCH_MODE_WILDCARD), Expect({})},
        {"wildcard, '?' runs", Query("??????.txt", SEARCH_MODE_WILDCARD), Expect({kReadme, kKelvin})},
        {"wildcard, backtracking", Query("*e*e*.mp3", SEARCH_MODE_WILDCARD), Expect({kSpirit})},
        {"wildcard, brackets are literal", Query("*[01]*", SEARCH_MODE_WILDCARD), Expect({kTrack})},
        {"wildcard, non-ASCII folding", Query("été.*", SEARCH_MODE_WILDCARD), Expect({kEte})},
        {"regex, anchors", Query("^\\d{4}$", SEARCH_MODE_REGEX), Expect({"Photos / Backup / 2008"})},
        {"regex, any case", Query("teen|été", SEARCH_MODE_REGEX), Expect({kSpirit, kEte})},
        {"regex, case-sensitive", Query("Teen|été", SEARCH_MODE_REGEX, true), Expect({kSpirit})},
        {"folders only, empty pattern", WithKind(Query(""), SEARCH_KIND_FOLDERS),
         Expect({"Music / Disk 001 / 1990s", "Music / Disk 001 / 1990s/Nirvana", kCafe,
                 "Photos / Backup / 2008", "Photos / Backup / 2008/a", "Photos / Backup / 2008/a/b",
                 "Photos / Backup / 2008/a/b/c"})},
        {"files only", WithKind(Query("a"), SEARCH_KIND_FILES),
         Expect({kReadme, kEte, kTrack})},
        {"size at least, inclusive", WithSize(Query(""), 2 * 1048576, std::nullopt),
         Expect({kSpirit, kBlur, kEte})},
        {"size at most, inclusive", WithKind(WithSize(Query(""), std::nullopt, 1024), SEARCH_KIND_FILES),
         Expect({kReadme, kSisyphus, kTrack, kKelvin})},
        {"size range", WithSize(Query(""), 1024, 4096), Expect({kSisyphus, kDeep})},
        {"date from, inclusive", WithTime(Query(".txt"), Day(2008, 1, 3), std::nullopt),
         Expect({kSisyphus, kKelvin})},
        {"date to, inclusive", WithTime(Query(".txt"), std::nullopt, Day(2008, 1, 3)),
         Expect({kReadme, kKelvin})},
        {"date range", WithTime(Query(""), Day(2001, 1, 2), Day(2001, 1, 4)),
         Expect({"Music / Disk 001 / 1990s/Nirvana", kSpirit, kBlur})},
    };
    // Every case must run without an error and give exactly its expected lines, in order.
    for (const TCase& c : cases) {
        QString error;
        const std::vector<TSearchHit> hits = FindItems(list, c.query, &error);
        EXPECT_TRUE(error.isEmpty()) << c.what;
        EXPECT_EQ(Lines(hits), c.expected) << c.what;
    }
}

TEST(Search, EmptyPatternMatchesEveryFileAndFolderInEveryMode)
{
    CItemList list;
    BuildFixture(list);
    // The count alone checks that each mode, regex included, treats an empty pattern as matching
    // every name.
    for (int mode : {SEARCH_MODE_TEXT, SEARCH_MODE_WILDCARD, SEARCH_MODE_REGEX})
        EXPECT_EQ(FindItems(list, Query("", mode)).size(), 15u) << mode;  // 20 records, 5 of them context
}

TEST(Search, InvalidPatternIsAnErrorWithoutHits)
{
    CItemList list;
    BuildFixture(list);
    // Each pattern must fail to compile as a regular expression. "*" is a valid wildcard, but in
    // regex mode it has nothing to repeat. A failure must leave no hits and a message with the
    // fixed prefix.
    for (const char* pattern : {"(unclosed", "a{2,1}", "[z-a]", "*"}) {
        QString error;
        const CSearchMatcher matcher(Query(pattern, SEARCH_MODE_REGEX));
        EXPECT_FALSE(matcher.IsValid()) << pattern;
        EXPECT_TRUE(FindItems(list, Query(pattern, SEARCH_MODE_REGEX), &error).empty()) << pattern;
        EXPECT_TRUE(error.startsWith(QStringLiteral("Invalid regular expression: "))) << error.toStdString();
    }
    TSearchQuery unknownMode = Query("x");
    // Mode 7 is none of the three known modes; the search must refuse it with an error rather than
    // match anything.
    unknownMode.nMode = 7;
    QString error;
    EXPECT_TRUE(FindItems(list, unknownMode, &error).empty());
    EXPECT_FALSE(error.isEmpty());
}

TEST(Search, HitCarriesPositionsAndRecord)
{
    CItemList list;
    BuildFixture(list);
    // deep.jpg is at level 6 below folders 2008, a, b and c. Its parent is the deepest of them,
    // and the path lists all four with trailing slashes.
    const std::vector<TSearchHit> hits = FindItems(list, Query("deep"));
    ASSERT_EQ(hits.size(), 1u);
    const TSearchHit& hit = hits[0];
    EXPECT_EQ(list.GetAt(hit.position).name, QStringLiteral("deep.jpg"));
    EXPECT_EQ(list.GetAt(hit.parent).name, QStringLiteral("c"));
    EXPECT_EQ(hit.path, QStringLiteral("2008/a/b/c/"));
    EXPECT_EQ(hit.kind, ITEM_FILE);
    EXPECT_EQ(hit.size, 4096);
    EXPECT_EQ(hit.time, Day(2008, 1, 2));

    // At the disk root the parent is the disk.
    const std::vector<TSearchHit> root = FindItems(list, Query("readme"));
    ASSERT_EQ(root.size(), 1u);
    EXPECT_EQ(list.GetAt(root[0].parent).name, QStringLiteral("Disk 001"));
    EXPECT_EQ(root[0].path, QString());
}

TEST(Search, IrregularListsKeepContextSound)
{
    // Only a hand-edited catalog file holds such lists; the search must still give sane answers.
    CItemList list;
    list.AddTail(Item("orphan.txt", ITEM_FILE, 2));  // before any catalog
    list.AddTail(Item("C", ITEM_CATALOG, 0));
    list.AddTail(Item("D", ITEM_DISK, 1));
    list.AddTail(Item("x", ITEM_FOLDER, 2));
    list.AddTail(Item("gap.txt", ITEM_FILE, 4));  // level 3 skipped
    list.AddTail(Item("odd", ITEM_FOLDER, -3));   // negative level: neither context nor hit
    list.AddTail(Item("after.txt", ITEM_FILE, 3));
    list.AddTail(Item("huge", ITEM_FOLDER, 2000000000));  // no stack of two billion slots
    list.AddTail(Item("in-huge.txt", ITEM_FILE, 2000000001));
    list.AddTail(Item("C2", ITEM_CATALOG, 0));
    list.AddTail(Item("nodisk.txt", ITEM_FILE, 2));  // a new catalog has no disk yet
    // Expected answers for the irregular list: orphan.txt has an empty catalog and disk. The level
    // -3 record does not close folder x, so after.txt is still inside x. "huge" is opened inside
    // x. The new catalog C2 starts with no disk.
    const std::vector<TSearchHit> hits = FindItems(list, Query(".txt"));
    EXPECT_EQ(Lines(hits), Expect({" /  / orphan.txt", "C / D / x/gap.txt", "C / D / x/after.txt",
                                   "C / D / x/huge/in-huge.txt", "C2 /  / nodisk.txt"}));
    // A hit gets a null parent when no disk or folder encloses it, as for the orphan and the
    // record under C2.
    EXPECT_EQ(hits[0].parent, nullptr);
    EXPECT_EQ(list.GetAt(hits[1].parent).name, QStringLiteral("x"));
    EXPECT_EQ(list.GetAt(hits[3].parent).name, QStringLiteral("huge"));
    EXPECT_EQ(hits[4].parent, nullptr);
}

TEST(Search, NameMatchingAgreesWithQtFolding)
{
    // The search folds names unit by unit through its own table and hands patterns beyond the
    // BMP to Qt; either way the answer must be Qt's. Special folds: Kelvin sign and long s fold to
    // ASCII letters, final sigma to sigma; Deseret letters lie beyond the BMP.
    const char* names[] = {"README.md", "readme", "ReadMe", "re\xC3\xA4" "dme", "\xE2\x84\xAA" "ey",
                           "ke\xC5\xBF", "KES", "Stra\xC3\x9F" "e", "STRASSE", "ab", "a", "",
                           "\xCE\xA3\xCE\xA5\xCE\xA3", "\xCF\x83\xCF\x85\xCF\x82",
                           "xx\xF0\x90\x90\x80yy", "XX\xF0\x90\x90\xA8YY"};
    const char* needles[] = {"readme", "EADM", "key", "kes", "KEY", "\xC3\x9F", "ss", "abc", "b",
                             "\xCF\x83\xCF\x85\xCF\x83", "\xF0\x90\x90\x80", "x\xF0\x90\x90\xA8y",
                             "\xE2\x84\xAA"};
    for (const char* needle : needles) {
        const QString pattern = QString::fromUtf8(needle);
        for (Qt::CaseSensitivity cs : {Qt::CaseInsensitive, Qt::CaseSensitive}) {
            const CSearchMatcher text(Query(needle, SEARCH_MODE_TEXT, cs == Qt::CaseSensitive));
            // Wrapping the needle in stars makes the wildcard mean "contains". Text and wildcard
            // modes must then both agree with QString::contains for each case setting.
            const std::string contained = "*" + std::string(needle) + "*";
            const CSearchMatcher wildcard(
                Query(contained.c_str(), SEARCH_MODE_WILDCARD, cs == Qt::CaseSensitive));
            for (const char* name : names) {
                const QString n = QString::fromUtf8(name);
                const bool expected = n.contains(pattern, cs);
                EXPECT_EQ(text.MatchesName(n), expected) << needle << " in " << name << " cs " << cs;
                EXPECT_EQ(wildcard.MatchesName(n), expected) << needle << " in " << name << " cs " << cs;
            }
        }
    }
}

TEST(Search, UnpairedSurrogatesDoNotHideNames)
{
    // Only a damaged catalog file holds such names; every mode must still find them.
    QString name = QStringLiteral("ab");
    name.prepend(QChar(0xDC00));
    name.append(QChar(0xD800));
    for (int mode : {SEARCH_MODE_TEXT, SEARCH_MODE_REGEX})
        EXPECT_TRUE(CSearchMatcher(Query("AB", mode)).MatchesName(name)) << mode;
    EXPECT_TRUE(CSearchMatcher(Query("?ab?", SEARCH_MODE_WILDCARD)).MatchesName(name));
    EXPECT_FALSE(CSearchMatcher(Query("ab?", SEARCH_MODE_WILDCARD)).MatchesName(name));
}

TEST(Search, TextMatchingAtEveryOffset)
{
    // Names of 0 to 40 units holding the needle (or the needle less its last letter) at every
    // offset: the scan eight units at a time, its tail and the candidate checks must agree with Qt.
    const char* needles[] = {"sun", "SunSet", "k", "\xC3\xA9T\xC3\xA9", "\xCE\xA3\xCE\xB1"};
    const char* fillers[] = {"x", "\xC3\xA9", "\xE2\x84\xAA", "S"};
    int failures = 0;
    QString firstFailure;
    for (const char* needle : needles) {
        const QString pattern = QString::fromUtf8(needle);
        // The upper- and lower-case forms test folding. The needle less its last unit is a near
        // miss. The expected answer always comes from Qt, so accidental matches through the filler
        // are judged the same way.
        const QString variants[] = {pattern.toUpper(), pattern.toLower(), pattern.left(pattern.size() - 1)};
        for (bool caseSensitive : {false, true}) {
            const CSearchMatcher matcher(Query(needle, SEARCH_MODE_TEXT, caseSensitive));
            for (const char* filler : fillers) {
                const QString fill = QString::fromUtf8(filler);
                // The 41 lengths, with offsets 0..length, give 861 placements. Times 3 variants, 4
                // fillers, 2 case settings and 5 needles, that is 103,320 comparisons.
                for (int length = 0; length <= 40; ++length) {
                    for (int offset = 0; offset <= length; ++offset) {
                        for (const QString& variant : variants) {
                            const QString name =
                                fill.repeated(offset) + variant + fill.repeated(length - offset);
                            const bool expected = name.contains(
                                pattern, caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
                            // Every mismatch is counted, but only the first is described, which
                            // keeps a failing run's output short.
                            if (matcher.MatchesName(name) != expected && failures++ == 0)
                                firstFailure = pattern + QStringLiteral(" in ") + name;
                        }
                    }
                }
            }
        }
    }
    EXPECT_EQ(failures, 0) << "first: " << firstFailure.toStdString();
}

TEST(Search, SlicedRunGivesTheSameHits)
{
    CItemList list;
    BuildFixture(list);
    const CSearchMatcher matcher(Query("e"));
    const QStringList whole = Lines(FindItems(list, Query("e")));
    for (int slice : {1, 3, 1000}) {
        CSearchRun run(list, matcher);
        std::vector<TSearchHit> hits;
        int steps = 0;
        // Step returns true on the call that finishes. Only the earlier calls, which returned
        // false, are counted in steps.
        while (!run.Step(slice, hits))
            ++steps;
        EXPECT_TRUE(run.IsDone());
        EXPECT_EQ(Lines(hits), whole) << slice;
        // With the fixture's 20 records, slice 3 finishes on the 7th call, giving 6 steps. Slice 1
        // gives 19 steps. Slice 1000 finishes at once, giving 0.
        EXPECT_EQ(steps, (list.GetCount() + slice - 1) / slice - 1) << slice;
    }
}

TEST(Search, SnapshotOutlivesTheListAndRunsOnAnotherThread)
{
    CItemList list;
    BuildFixture(list);
    const QStringList expected = Lines(FindItems(list, Query("a")));
    const CSearchSnapshot snapshot(list);
    list.RemoveAll();  // the snapshot must not depend on the list's storage

    std::vector<TSearchHit> hits;
    // The matcher is built inside the worker thread. hits is read only after join, so the test
    // needs no locking.
    std::thread worker([&] {
        SearchSnapshot(snapshot, CSearchMatcher(Query("a")), [&hits](TSearchHit&& hit) {
            hits.push_back(std::move(hit));
            return true;
        });
    });
    worker.join();
    EXPECT_EQ(Lines(hits), expected);
}

// Threads that ran a regular-expression match end cleanly, one after another: on Windows (mingw)
// Qt's per-thread regex JIT stack would crash the thread's exit. The snapshot search runs on the
// helpers of both cores as well.
TEST(Search, ThreadsThatRanARegexEndCleanly)
{
    CItemList list;
    BuildFixture(list);
    const TSearchQuery query = Query("^s.*\\.mp3$", SEARCH_MODE_REGEX);
    const QStringList expected = Lines(FindItems(list, query));
    ASSERT_FALSE(expected.isEmpty());
    const CSearchSnapshot snapshot(list);
    // Twenty rounds, each a new thread that compiles and runs the regex and then exits. A crash at
    // thread exit would show up in any round.
    for (int round = 0; round < 20; ++round) {
        std::vector<TSearchHit> hits;
        std::thread worker([&] {
            SearchSnapshot(snapshot, CSearchMatcher(query), [&hits](TSearchHit&& hit) {
                hits.push_back(std::move(hit));
                return true;
            });
        });
        worker.join();
        ASSERT_EQ(Lines(hits), expected) << round;
    }
#if defined(__MINGW32__)
    // On MinGW the test requires the environment variable that turns off Qt's regex JIT to be set
    // to "0".
    EXPECT_EQ(qgetenv("QT_ENABLE_REGEXP_JIT"), QByteArray("0"));
#endif
}

TEST(Search, CancelAndSinkStopTheWalk)
{
    CItemList list;
    list.AddTail(Item("C", ITEM_CATALOG, 0));
    list.AddTail(Item("D", ITEM_DISK, 1));
    for (int i = 0; i < 20000; ++i)
        list.AddTail(Item("file", ITEM_FILE, 2));
    const CSearchMatcher matcher(Query("file"));
    const CSearchSnapshot snapshot(list);

    // The flag is set before the call, so both walks must stop early and return false. The bound
    // of 5000 out of 20000 allows some hits before the flag is seen.
    std::atomic<bool> cancel{true};
    int count = 0;
    auto counter = [&count](TSearchHit&&) {
        ++count;
        return true;
    };
    EXPECT_FALSE(SearchItemList(list, matcher, counter, &cancel));
    EXPECT_LT(count, 5000);
    count = 0;
    EXPECT_FALSE(SearchSnapshot(snapshot, matcher, counter, &cancel));
    EXPECT_LT(count, 5000);

    cancel = false;
    count = 0;
    EXPECT_TRUE(SearchItemList(list, matcher, counter, &cancel));
    EXPECT_EQ(count, 20000);

    count = 0;
    // The sink returns false on its tenth hit. The walk must stop right there, report false and
    // deliver no further hits.
    EXPECT_FALSE(SearchItemList(list, matcher, [&count](TSearchHit&&) { return ++count < 10; }));
    EXPECT_EQ(count, 10);
}

// A regular expression the engine gives up on is an error, never a silent miss; and a regex
// search over a million names ends or fails within 10 s, whatever the pattern.
TEST(Search, RegexTooComplexIsAnErrorAndTheSearchIsBounded)
{
    CItemList list;
    BuildFixture(list);
    list.AddTail(Item(("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!"), ITEM_FILE, 2));
    list.AddTail(Item("a.txt", ITEM_FILE, 2));
    QString error;
    // "(a+)+$" against a long run of a's ending in '!' backtracks heavily. FindItems must give no
    // hits and the "too complex" error. CSearchRun must end its step and keep the same message in
    // GetError.
    EXPECT_TRUE(FindItems(list, Query("(a+)+$", SEARCH_MODE_REGEX), &error).empty());
    EXPECT_TRUE(error.startsWith(QStringLiteral("The pattern is too complex: "))) << error.toStdString();
    CSearchRun run(list, CSearchMatcher(Query("(a+)+$", SEARCH_MODE_REGEX)));
    std::vector<TSearchHit> hits;
    EXPECT_TRUE(run.Step(1000, hits));
    EXPECT_TRUE(run.GetError().startsWith(QStringLiteral("The pattern is too complex: ")));

    CItemList many;
    many.AddTail(Item("C", ITEM_CATALOG, 0));
    many.AddTail(Item("D", ITEM_DISK, 1));
    for (int i = 0; i < 1000000; ++i)
        many.AddTail(Item(i % 2 ? "aaaaaaaaaaaaaaa!" : "music.mp3", ITEM_FILE, 2));
    // The first costs the engine about half a millisecond per name without reaching
    // its own limit: only the search's time budget ends them.
    for (const char* pattern : {"(a|aa)+$", "(.*)*x", "^(a?){25}a{25}$", "\\.mp3$"}) {
        QElapsedTimer timer;
        timer.start();
        error.clear();
        QString failure;
        const bool complete = SearchItemList(many, CSearchMatcher(Query(pattern, SEARCH_MODE_REGEX)),
                                             [](TSearchHit&&) { return true; }, nullptr, &failure);
        EXPECT_LT(timer.elapsed(), 10000) << pattern;
        // A search is complete exactly when it leaves no failure text. Any pattern must either
        // finish or fail with the "too complex" message, within 10 s.
        EXPECT_EQ(complete, failure.isEmpty()) << pattern;
        if (!complete) {
            EXPECT_TRUE(failure.startsWith(QStringLiteral("The pattern is too complex: "))) << pattern;
        }
        // Timings are printed only when this environment variable is set, to keep normal runs
        // quiet.
        if (qEnvironmentVariableIsSet("QUANDREL_SHOW_TIMES"))
            std::printf("%-20s %lld ms %s\n", pattern, static_cast<long long>(timer.elapsed()),
                        failure.toUtf8().constData());
    }
}

namespace {

// Characters of `text`, a surrogate pair as one.
std::vector<char32_t> CodePoints(const QString& text)
{
    std::vector<char32_t> points;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Only a high surrogate directly followed by a low one is merged. A lone surrogate stays a
        // single value, so "?" in the reference wildcard consumes it like any other character.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            points.push_back(QChar::surrogateToUcs4(c, text.at(i + 1)));
            ++i;
        } else {
            points.push_back(c.unicode());
        }
    }
    return points;
}

bool NaiveWildcard(const std::vector<char32_t>& p, size_t i, const std::vector<char32_t>& s, size_t j, bool cs)
{
    // The recursion tries every split: "*" first matches nothing, then eats one character and
    // retries, so its cost grows quickly with the number of stars. Without case sensitivity each
    // code point is compared by its simple case fold, one to one.
    if (i == p.size())
        return j == s.size();
    if (p[i] == U'*')
        return NaiveWildcard(p, i + 1, s, j, cs) || (j < s.size() && NaiveWildcard(p, i, s, j + 1, cs));
    if (j == s.size())
        return false;
    const bool same = p[i] == U'?' || (cs ? p[i] == s[j] : QChar::toCaseFolded(p[i]) == QChar::toCaseFolded(s[j]));
    return same && NaiveWildcard(p, i + 1, s, j + 1, cs);
}

bool NaiveNameMatch(const TSearchQuery& query, const QString& name)
{
    const Qt::CaseSensitivity cs = query.bCaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    switch (query.nMode) {
    case SEARCH_MODE_TEXT:
        return name.contains(query.pattern, cs);
    case SEARCH_MODE_WILDCARD:
        return NaiveWildcard(CodePoints(query.pattern), 0, CodePoints(name), 0, query.bCaseSensitive);
    default: {
        // Unpaired surrogates in a copy of the name are replaced by U+FFFD, while valid pairs are
        // stepped over. The reference regex therefore runs on a well-formed string.
        QString valid = name;
        for (qsizetype i = 0; i < valid.size(); ++i) {
            if (valid.at(i).isHighSurrogate() && i + 1 < valid.size() && valid.at(i + 1).isLowSurrogate())
                ++i;
            else if (valid.at(i).isSurrogate())
                valid[i] = QChar::ReplacementCharacter;
        }
        const QRegularExpression regex(query.pattern, query.bCaseSensitive
                                                          ? QRegularExpression::NoPatternOption
                                                          : QRegularExpression::CaseInsensitiveOption);
        // An empty pattern counts as a match without consulting the regex.
        return query.pattern.isEmpty() || regex.match(valid).hasMatch();
    }
    }
}

// The search done the plain way: a record's catalog is the latest catalog before it, its disk the
// latest disk after that catalog, and its folders those after that disk (or catalog) that no record
// of level 2 up to the folder's own level has closed since.
std::vector<TSearchHit> NaiveSearch(const CItemList& list, const TSearchQuery& query)
{
    // Records are copied with their positions first, so the context lookups below can scan
    // backwards by index.
    std::vector<std::pair<POSITION, TItem>> records;
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        const POSITION current = pos;
        records.emplace_back(current, list.GetNext(pos));
    }
    std::vector<TSearchHit> hits;
    for (size_t i = 0; i < records.size(); ++i) {
        const TItem& item = records[i].second;
        // Kind "any" accepts every record. Otherwise "files" wants ITEM_FILE, and any other kind
        // value wants ITEM_FOLDER.
        const bool kindOk = query.nKind == SEARCH_KIND_ANY ||
                            (query.nKind == SEARCH_KIND_FILES ? item.kind == ITEM_FILE : item.kind == ITEM_FOLDER);
        // Levels below 2 are never hits: catalogs, disks and negative levels. An unset filter
        // becomes the full qint64 range, so it never rejects.
        if (item.level < 2 || !kindOk || item.size < query.minSize.value_or(LLONG_MIN) ||
            item.size > query.maxSize.value_or(LLONG_MAX) || item.time < query.timeFrom.value_or(LLONG_MIN) ||
            item.time > query.timeTo.value_or(LLONG_MAX) || !NaiveNameMatch(query, item.name))
            continue;
        TSearchHit hit;
        size_t start = 0;  // just after the latest catalog or disk
        // Scans backwards. The first level-1 record met sets the disk and a provisional parent;
        // the first level-0 record sets the catalog and ends the scan. A disk from an earlier
        // catalog is therefore never used, which is why "nodisk.txt" gets no disk.
        for (size_t j = i; j-- > 0;) {
            const TItem& before = records[j].second;
            if (before.level == 1 && hit.disk.isNull() && hit.catalog.isNull()) {
                hit.disk = before.name;
                hit.parent = records[j].first;
                start = std::max(start, j + 1);
            } else if (before.level == 0) {
                hit.catalog = before.name;
                start = std::max(start, j + 1);
                break;
            }
        }
        // A folder is on the path if it lies after the latest catalog or disk, is shallower than
        // the record, and no record between them with a level from 2 up to its own has closed it.
        // Each open folder overwrites the parent, so the parent ends as the deepest one.
        for (size_t f = start; f < i; ++f) {
            const TItem& folder = records[f].second;
            bool open = folder.kind == ITEM_FOLDER && folder.level >= 2 && folder.level < item.level;
            for (size_t j = f + 1; open && j < i; ++j)
                open = records[j].second.level < 2 || records[j].second.level > folder.level;
            if (open) {
                hit.path += folder.name + QLatin1Char('/');
                hit.parent = records[f].first;
            }
        }
        hit.position = records[i].first;
        hit.name = item.name;
        hit.kind = item.kind;
        hit.size = item.size;
        hit.time = item.time;
        hits.push_back(hit);
    }
    return hits;
}

QStringList Full(const std::vector<TSearchHit>& hits)
{
    QStringList lines;
    for (const TSearchHit& hit : hits)
        lines << QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9")
                     .arg(quintptr(hit.position))
                     .arg(quintptr(hit.parent))
                     .arg(hit.catalog, hit.disk, hit.path, hit.name)
                     .arg(hit.kind)
                     .arg(hit.size)
                     .arg(hit.time);
    return lines;
}

// As FindItems, over a snapshot.
std::vector<TSearchHit> SnapshotHits(const CSearchSnapshot& snapshot, const TSearchQuery& query, QString* error)
{
    std::vector<TSearchHit> hits;
    // On failure the hits are dropped, matching FindItems, which gives no hits with an error. This
    // keeps the differential comparison like for like.
    if (!SearchSnapshot(snapshot, CSearchMatcher(query), [&hits](TSearchHit&& hit) {
            hits.push_back(std::move(hit));
            return true;
        }, nullptr, error))
        hits.clear();
    return hits;
}

}  // namespace

// The list walk and the snapshot, cut into ranges of several sizes, must give the hits of the
// plain search, record for record, for every mode, case setting, kind and filter, also over names
// with unpaired surrogates (a damaged file), which no mode may fail on.
TEST(Search, EveryWayAgreesWithThePlainSearch)
{
    const std::vector<TSearchQuery> queries = searchcases::DifferentialQueries();

    int differences = 0;
    for (bool damaged : {false, true}) {
        CItemList list;
        searchcases::BuildAwkwardList(list, damaged);
        std::vector<std::unique_ptr<CSearchSnapshot>> snapshots;
        // Each range size splits the snapshot's index differently, from one record per range up to
        // the default size. Every split must give identical answers.
        for (int range : {1, 2, 7, 64, kSearchRangeRecords})
            snapshots.push_back(std::make_unique<CSearchSnapshot>(list, range));
        for (const TSearchQuery& query : queries) {
            const std::string what = query.pattern.toStdString() + " mode " + std::to_string(query.nMode) +
                                     " cs " + std::to_string(query.bCaseSensitive) + " kind " +
                                     std::to_string(query.nKind) + (damaged ? " damaged" : "");
            QString walkError;
            const QStringList walked = Full(FindItems(list, query, &walkError));
            // The reference is consulted only when the walk reported no error. differences counts
            // every mismatch, but only the first ten raise failures.
            if (walkError.isEmpty() && walked != Full(NaiveSearch(list, query)) && differences++ < 10)
                ADD_FAILURE() << "list walk: " << what;
            EXPECT_TRUE(walkError.isEmpty()) << what << ": " << walkError.toStdString();
            for (const auto& snapshot : snapshots) {
                QString error;
                const QStringList hits = Full(SnapshotHits(*snapshot, query, &error));
                // Each snapshot must match the list walk in both the full hit records and the
                // error text.
                if ((hits != walked || error != walkError) && differences++ < 10)
                    ADD_FAILURE() << "snapshot in " << snapshot->IndexRanges() << " ranges: " << what;
            }
        }
    }
    EXPECT_EQ(differences, 0);
}

// A regular expression that the engine gives up on in two ranges: the hits before the first such
// name come out, and the error names that first one, as in the walk over the list.
TEST(Search, SnapshotFailsAtTheFirstNameTheEngineGivesUpOn)
{
    CItemList list;
    list.AddTail(Item("C", ITEM_CATALOG, 0));
    list.AddTail(Item("D", ITEM_DISK, 1));
    for (int i = 0; i < 40; ++i) {
        // The two names that defeat the engine are 14 records apart. Ranges of 1, 5 and 16 put
        // them in different ranges, while 1000 holds both in one.
        const bool hard = i == 17 || i == 31;
        list.AddTail(Item(hard ? (i == 17 ? "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!" : "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!")
                               : (i % 3 ? "data" : "b.txt"),
                          ITEM_FILE, 2));
    }
    const TSearchQuery query = Query("(a+)+$", SEARCH_MODE_REGEX);
    QStringList walked;
    QString walkError;
    SearchItemList(list, CSearchMatcher(query), [&walked](TSearchHit&& hit) {
        walked << Line(hit);
        return true;
    }, nullptr, &walkError);
    // The walk must fail and name the hard record, and must have delivered some hits before
    // failing.
    ASSERT_TRUE(walkError.contains(QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!\""))) << walkError.toStdString();
    ASSERT_FALSE(walked.isEmpty());
    for (int range : {1, 5, 16, 1000}) {
        const CSearchSnapshot snapshot(list, range);
        QString error;
        QStringList hits;
        EXPECT_FALSE(SearchSnapshot(snapshot, CSearchMatcher(query), [&hits](TSearchHit&& hit) {
            hits << Line(hit);
            return true;
        }, nullptr, &error));
        // In every range size the snapshot must stop where the walk stops: the same hits before
        // the failure and the same error.
        EXPECT_EQ(error, walkError) << range;
        EXPECT_EQ(hits, walked) << range;
        // A sink that stops the walk stops it at once, in every range.
        int count = 0;
        // "txt" matches b.txt at each index divisible by 3. The sink returns false on the third
        // hit, so exactly three hits are expected.
        EXPECT_FALSE(SearchSnapshot(snapshot, CSearchMatcher(Query("txt")), [&count](TSearchHit&&) {
            return ++count < 3;
        }));
        EXPECT_EQ(count, 3) << range;
    }
}
