#include "index/catalog_index.h"

#include "model/catalog_file.h"
#include "tests/support/search_cases.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>

namespace {

// One line per hit with everything a hit carries but its positions.
QString HitLine(const QString& file, qint64 record, const TSearchHit& hit)
{
    return QStringLiteral("%1#%2|%3|%4|%5|%6|%7|%8|%9")
        .arg(QFileInfo(file).fileName())
        .arg(record)
        .arg(hit.catalog, hit.disk, hit.path, hit.name)
        .arg(hit.kind)
        .arg(hit.size)
        .arg(hit.time);
}

// The in-memory search of each file loaded on its own, as the lines above.
QStringList MemoryHits(const QStringList& files, const TSearchQuery& query, QString* error)
{
    QStringList lines;
    for (const QString& file : files) {
        CItemList list;
        if (ReadCatalogFile(list, file).outcome != ReadOutcome::Accepted)
            continue;
        QHash<POSITION, qint64> place;
        qint64 n = 0;
        for (POSITION pos = list.GetHeadPosition(); pos; pos = list.Next(pos))
            place.insert(pos, ++n);
        for (const TSearchHit& hit : FindItems(list, query, error))
            lines << HitLine(file, place.value(hit.position), hit);
    }
    return lines;
}

QStringList LibraryHits(const QStringList& files, const TSearchQuery& query, const TLibrarySearchOptions& options,
                        QString* error, QStringList* warnings = nullptr, int* fromIndex = nullptr)
{
    QStringList lines;
    const bool ok = SearchCatalogFiles(files, query, options, [&](TLibraryHit&& hit) {
        lines << HitLine(hit.catalogFile, hit.record, hit.hit);
        return true;
    }, [&](const TLibraryFileReport& report) {
        if (warnings && !report.warning.isEmpty())
            *warnings << report.warning;
        if (fromIndex && report.fromIndex)
            ++*fromIndex;
    }, nullptr, error);
    if (!ok && error && error->isEmpty())
        *error = QStringLiteral("stopped");
    return lines;
}

// The count of the same search (-1 when it fails), with the same reports.
qint64 LibraryCount(const QStringList& files, const TSearchQuery& query, const TLibrarySearchOptions& options,
                    QString* error, QStringList* warnings = nullptr, int* fromIndex = nullptr)
{
    qint64 count = -1;
    const bool ok = CountCatalogFiles(files, query, options, &count, [&](const TLibraryFileReport& report) {
        if (warnings && !report.warning.isEmpty())
            *warnings << report.warning;
        if (fromIndex && report.fromIndex)
            ++*fromIndex;
    }, nullptr, error);
    return ok ? count : -1;
}

bool WriteList(const CItemList& list, const QString& path)
{
    QString error;
    const bool ok = WriteCatalogFile(list, path, &error);
    EXPECT_TRUE(ok) << error.toStdString();
    return ok;
}

bool Build(const QString& file)
{
    TIndexBuildResult result;
    const bool ok = BuildCatalogIndex(file, &result);
    EXPECT_TRUE(ok) << file.toStdString() << ": " << result.error.toStdString();
    return ok;
}

// A small catalog: one catalog, one disk, a folder with `files` files named after `stem`.
void SmallList(CItemList& list, const QString& stem, int files)
{
    list.AddTail(TItem{QStringLiteral("Cat"), ITEM_CATALOG, 0, 0, 0});
    list.AddTail(TItem{QStringLiteral("Disk"), ITEM_DISK, 1, 0, 0});
    list.AddTail(TItem{QStringLiteral("folder"), ITEM_FOLDER, 2, 0, 0});
    for (int i = 0; i < files; ++i)
        list.AddTail(TItem{stem + QString::number(i) + QStringLiteral(".txt"), ITEM_FILE, 3, i, 0});
}

class CatalogIndex : public ::testing::Test {
protected:
    QString Path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir m_dir;
};

}  // namespace

// The whole query table over several catalog files (awkward names with and without unpaired
// surrogates, '|' and empty names, a file cut short): the indexes give the hits of the in-memory
// search of each file, record for record, in file and list order, and count as many.
TEST_F(CatalogIndex, EveryQueryGivesTheInMemoryHits)
{
    CItemList awkward, damaged, pipes;
    searchcases::BuildAwkwardList(awkward, false);
    searchcases::BuildAwkwardList(damaged, true);
    searchcases::BuildPipesList(pipes);
    const QStringList files = {Path("a.xml"), Path("b.xml"), Path("c.xml"), Path("d.xml")};
    ASSERT_TRUE(WriteList(awkward, files[0]) && WriteList(damaged, files[1]) && WriteList(pipes, files[2]));
    // A copy of the awkward file cut in the middle of a record: the records before it count.
    QFile whole(files[0]);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    QFile cut(files[3]);
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write(bytes.left(bytes.size() * 2 / 3));
    cut.close();
    for (const QString& file : files)
        ASSERT_TRUE(Build(file));

    int differences = 0, searched = 0;
    std::vector<TSearchQuery> queries = searchcases::DifferentialQueries();
    // Three ASCII characters: a count takes the trigram list's records as its hits; '|' finds the
    // U+00A6 that names hold.
    for (const char* pattern : {"KEL", "Sun", "[01", "a.b", "x?s", "a|b"})
        queries.push_back(searchcases::Query(pattern));
    queries.push_back(searchcases::Query("*a|b s*", SEARCH_MODE_WILDCARD));
    for (const TSearchQuery& query : queries) {
        QString memoryError, indexError;
        const QStringList expected = MemoryHits(files, query, &memoryError);
        int fromIndex = 0;
        const QStringList got = LibraryHits(files, query, {}, &indexError, nullptr, &fromIndex);
        QString countError;
        const qint64 counted = LibraryCount(files, query, {}, &countError, nullptr, &fromIndex);
        searched += fromIndex;
        const qint64 expectedCount = memoryError.isEmpty() ? expected.size() : -1;
        if ((got != expected || indexError != memoryError || counted != expectedCount || countError != memoryError) &&
            differences++ < 10) {
            ADD_FAILURE() << query.pattern.toStdString() << " mode " << query.nMode << " cs "
                          << query.bCaseSensitive << " kind " << query.nKind << ": " << got.size() << " hits, "
                          << counted << " counted, " << expected.size() << " expected " << indexError.toStdString()
                          << countError.toStdString();
        }
    }
    EXPECT_EQ(differences, 0);
    // Every file went through its index, for the hits and for the count.
    EXPECT_EQ(searched, int(2 * queries.size() * files.size()));
}

// A changed catalog file makes its index stale: without a refresh the file is read (new records
// found, old ones never), with one the index is rebuilt and used.
// A file large enough for long trigram lists and for the folded names to span several rows: hits
// from every row, in list order, and SQLite finds the file whole.
TEST_F(CatalogIndex, LargeFileGivesTheInMemoryHits)
{
    CItemList list;
    list.AddTail(TItem{QStringLiteral("Big"), ITEM_CATALOG, 0, 0, 0});
    list.AddTail(TItem{QStringLiteral("Disk"), ITEM_DISK, 1, 0, 0});
    for (int f = 0; f < 100; ++f) {
        list.AddTail(TItem{QStringLiteral("Dir%1").arg(f), ITEM_FOLDER, 2, 0, 0});
        for (int i = 0; i < 1500; ++i) {
            const QString name = i % 97 == 0 ? QStringLiteral("Grüße-%1-%2.QZ").arg(f).arg(i)
                                             : QStringLiteral("file%1_%2.txt").arg(f).arg(i);
            list.AddTail(TItem{name, ITEM_FILE, 3, i, 0});
        }
    }
    const QString file = Path("big.xml");
    ASSERT_TRUE(WriteList(list, file) && Build(file));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(IndexPathFor(file).toUtf8().constData(), &db), SQLITE_OK);
    sqlite3_stmt* check = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
    sqlite3_finalize(check);
    sqlite3_close(db);

    for (const TSearchQuery& query :
         {searchcases::Query("GRÜßE"), searchcases::Query("grüße-9"), searchcases::Query("qz"),
          searchcases::Query("Q"), searchcases::Query("_1499"), searchcases::Query("*-99-*", SEARCH_MODE_WILDCARD),
          searchcases::Query("e-5.*z$", SEARCH_MODE_REGEX)}) {
        QString memoryError, indexError;
        const QStringList expected = MemoryHits({file}, query, &memoryError);
        int fromIndex = 0;
        EXPECT_EQ(LibraryHits({file}, query, {}, &indexError, nullptr, &fromIndex), expected)
            << query.pattern.toStdString();
        EXPECT_EQ(LibraryCount({file}, query, {}, &indexError, nullptr, &fromIndex), expected.size())
            << query.pattern.toStdString();
        EXPECT_EQ(fromIndex, 2);
        EXPECT_FALSE(expected.isEmpty()) << query.pattern.toStdString();
    }
}

TEST_F(CatalogIndex, StaleIndexGivesNoHitAndIsRebuilt)
{
    const QString file = Path("music.xml");
    CItemList before, after;
    SmallList(before, QStringLiteral("old"), 50);
    SmallList(after, QStringLiteral("new"), 50);
    ASSERT_TRUE(WriteList(before, file) && Build(file));
    EXPECT_EQ(CheckCatalogIndex(file), EIndexState::Fresh);
    ASSERT_TRUE(WriteList(after, file));
    EXPECT_EQ(CheckCatalogIndex(file), EIndexState::Stale);

    TSearchQuery query = searchcases::Query("new1");
    QString error;
    int fromIndex = 0;
    QStringList hits = LibraryHits({file}, query, {}, &error, nullptr, &fromIndex);
    EXPECT_EQ(hits, MemoryHits({file}, query, &error));
    EXPECT_EQ(hits.size(), 11);
    EXPECT_EQ(fromIndex, 0);
    EXPECT_TRUE(LibraryHits({file}, searchcases::Query("old1"), {}, &error).isEmpty());

    TLibrarySearchOptions refresh;
    refresh.refresh = true;
    hits = LibraryHits({file}, query, refresh, &error, nullptr, &fromIndex);
    EXPECT_EQ(hits, MemoryHits({file}, query, &error));
    EXPECT_EQ(fromIndex, 1);
    EXPECT_EQ(CheckCatalogIndex(file), EIndexState::Fresh);

    // The same bytes written again (a new file identity) count as a change too.
    ASSERT_TRUE(WriteList(after, file));
    EXPECT_EQ(CheckCatalogIndex(file), EIndexState::Stale);
    bool built = false;
    TIndexBuildResult result;
    ASSERT_TRUE(RefreshCatalogIndex(file, &built, &result));
    EXPECT_TRUE(built);
    EXPECT_EQ(result.records, 53);
    ASSERT_TRUE(RefreshCatalogIndex(file, &built, &result));
    EXPECT_FALSE(built);

    // An index of an older format counts as stale: no hit from it, rebuilt by a refresh.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(IndexPathFor(file).toUtf8().constData(), &db), SQLITE_OK);
    sqlite3_exec(db, "UPDATE meta SET value = 1 WHERE key = 'format'", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    EXPECT_EQ(CheckCatalogIndex(file), EIndexState::Stale);
    QStringList warnings;
    hits = LibraryHits({file}, query, {}, &error, &warnings, &fromIndex);
    EXPECT_EQ(hits, MemoryHits({file}, query, &error));
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(RefreshCatalogIndex(file, &built, &result));
    EXPECT_TRUE(built);
    EXPECT_EQ(CheckCatalogIndex(file), EIndexState::Fresh);
}

// Trigram lists or packed records that SQLite reads fine but that do not decode (lists not of
// ascending record ids, or not as long as counted; records cut short) give no hit of their own:
// the file is read instead, with a warning.
TEST_F(CatalogIndex, UndecodableListsOrRecordsFallBackToTheCatalogFile)
{
    const QString file = Path("lists.xml");
    CItemList list;
    SmallList(list, QStringLiteral("sunset"), 300);
    ASSERT_TRUE(WriteList(list, file));
    const TSearchQuery query = searchcases::Query("sunset12");
    QString memoryError;
    const QStringList expected = MemoryHits({file}, query, &memoryError);
    ASSERT_EQ(expected.size(), 11);
    for (const char* damage : {"UPDATE trigrams SET ids = x'00'",             // a gap of 0
                               "UPDATE trigrams SET ids = x'ff'",             // cut inside a number
                               "UPDATE trigrams SET ids = x'ffffff7f'",       // past the last record
                               "UPDATE trigrams SET count = count + 1",       // fewer ids than counted
                               "UPDATE records SET data = x'01000000'",       // a chunk without offsets
                               "UPDATE records SET data = substr(data, 1, length(data) - 1)"}) {  // cut short
        SCOPED_TRACE(damage);
        ASSERT_TRUE(Build(file));
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(IndexPathFor(file).toUtf8().constData(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, damage, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        ASSERT_EQ(CheckCatalogIndex(file), EIndexState::Fresh);
        QString error;
        QStringList warnings;
        EXPECT_EQ(LibraryHits({file}, query, {}, &error, &warnings), expected);
        EXPECT_EQ(LibraryCount({file}, query, {}, &error, &warnings), expected.size());
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        ASSERT_EQ(warnings.size(), 2);
        EXPECT_EQ(warnings[1], warnings[0]);
    }
}

// Whatever is wrong with the index file, the search reads the catalog file, says so, and gives
// exactly its hits; the catalog file is never written.
TEST_F(CatalogIndex, DamagedOrForeignIndexFallsBackToTheCatalogFile)
{
    const QString file = Path("photos.xml");
    CItemList list;
    SmallList(list, QStringLiteral("sunset"), 3000);
    ASSERT_TRUE(WriteList(list, file) && Build(file));
    const QString index = IndexPathFor(file);
    QFile original(index);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray good = original.readAll();
    original.close();
    QFile catalog(file);
    ASSERT_TRUE(catalog.open(QIODevice::ReadOnly));
    const QByteArray catalogBytes = catalog.readAll();
    catalog.close();

    const auto newerFormat = [&] {
        sqlite3* db = nullptr;
        sqlite3_open(index.toUtf8().constData(), &db);
        sqlite3_exec(db, "UPDATE meta SET value = 99 WHERE key = 'format'", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    };
    const std::vector<std::pair<const char*, std::function<void()>>> damages = {
        {"not a database", [&] { QFile f(index); f.open(QIODevice::WriteOnly); f.write(QByteArray(5000, 'x')); }},
        {"cut in half", [&] { QFile f(index); f.open(QIODevice::WriteOnly); f.write(good.left(good.size() / 2)); }},
        {"page headers overwritten",
         [&] {
             QByteArray bytes = good;
             for (qsizetype at = 8192 * 2; at + 16 < bytes.size(); at += 8192)
                 bytes.replace(at, 12, QByteArray(12, '\x5a'));
             QFile f(index);
             f.open(QIODevice::WriteOnly);
             f.write(bytes);
         }},
        {"empty file", [&] { QFile f(index); f.open(QIODevice::WriteOnly); }},
        {"newer format", newerFormat},
    };
    for (const auto& [what, damage] : damages) {
        SCOPED_TRACE(what);
        {
            QFile f(index);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(good);
        }
        damage();
        for (const char* pattern : {"sunset12", "", "t1"}) {
            const TSearchQuery query = searchcases::Query(pattern);
            QString error, memoryError;
            QStringList warnings;
            const QStringList hits = LibraryHits({file}, query, {}, &error, &warnings);
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
            EXPECT_EQ(hits, MemoryHits({file}, query, &memoryError)) << pattern;
            ASSERT_EQ(warnings.size(), 1) << pattern;
            EXPECT_EQ(LibraryCount({file}, query, {}, &error, &warnings), hits.size()) << pattern;
            EXPECT_EQ(warnings.value(1), warnings[0]) << pattern;
        }
        QFile after(file);
        ASSERT_TRUE(after.open(QIODevice::ReadOnly));
        EXPECT_EQ(after.readAll(), catalogBytes);
    }
    // A refresh replaces a damaged index, but leaves one of a newer format alone.
    TLibrarySearchOptions refresh;
    refresh.refresh = true;
    QString error;
    QStringList warnings;
    LibraryHits({file}, searchcases::Query("x"), refresh, &error, &warnings);
    EXPECT_EQ(CheckCatalogIndex(file), EIndexState::Newer);
    { QFile f(index); f.open(QIODevice::WriteOnly); f.write("junk"); }
    int fromIndex = 0;
    LibraryHits({file}, searchcases::Query("x"), refresh, &error, nullptr, &fromIndex);
    EXPECT_EQ(fromIndex, 1);
    EXPECT_EQ(CheckCatalogIndex(file), EIndexState::Fresh);
}

// Files below a folder in path order; a file that is no catalog fails the search unless skipped.
TEST_F(CatalogIndex, LibraryFolderAndUnreadableFiles)
{
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("sub/deeper")));
    CItemList one, two;
    SmallList(one, QStringLiteral("alpha"), 5);
    SmallList(two, QStringLiteral("alphabet"), 5);
    ASSERT_TRUE(WriteList(two, Path("sub/deeper/z.xml")) && WriteList(one, Path("b.XML")));
    QFile other(Path("sub/notes.xml"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("<html></html>");
    other.close();
    const QStringList files = FindLibraryCatalogs(m_dir.path());
    EXPECT_EQ(files, QStringList({Path("b.XML"), Path("sub/deeper/z.xml"), Path("sub/notes.xml")}));

    QString error;
    LibraryHits(files, searchcases::Query("alpha"), {}, &error);
    EXPECT_EQ(error, QStringLiteral("Failed to load catalog: ") + Path("sub/notes.xml"));
    error.clear();
    EXPECT_EQ(LibraryCount(files, searchcases::Query("alpha"), {}, &error), -1);
    EXPECT_EQ(error, QStringLiteral("Failed to load catalog: ") + Path("sub/notes.xml"));
    TLibrarySearchOptions options;
    options.refresh = true;
    options.skipUnreadable = true;
    error.clear();
    QStringList warnings;
    const QStringList hits = LibraryHits(files, searchcases::Query("alpha"), options, &error, &warnings);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(hits.size(), 10);
    EXPECT_EQ(warnings, QStringList({QStringLiteral("Failed to load catalog: ") + Path("sub/notes.xml")}));
    warnings.clear();
    EXPECT_EQ(LibraryCount(files, searchcases::Query("alpha"), options, &error, &warnings), 10);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(warnings, QStringList({QStringLiteral("Failed to load catalog: ") + Path("sub/notes.xml")}));
    EXPECT_EQ(CheckCatalogIndex(Path("b.XML")), EIndexState::Fresh);
    EXPECT_FALSE(QFileInfo::exists(IndexPathFor(Path("sub/notes.xml"))));
}

// A count takes the records whose folded names hold a short ASCII text as its hits without asking
// the matcher. That is exact only while the index's folding (QString::toCaseFolded, code point by
// code point, then UTF-8) and the matcher's (QChar::toCaseFolded, unit by unit) put the same
// ASCII at the same places of every name: the same single character for every character of the
// Basic Multilingual Plane, no ASCII from any other one, and no ASCII but '?' from an unpaired
// surrogate.
TEST(IndexFolding, AgreesWithTheMatcherWhereAsciiStands)
{
    int differences = 0;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const QChar units[2] = {QChar(QChar::highSurrogate(c)), QChar(QChar::lowSurrogate(c))};
        const QString one = c < 0x10000 ? QString(QChar(char16_t(c))) : QString(units, 2);
        const QString folded = one.toCaseFolded();
        const bool same = c < 0x10000 ? folded.size() == 1 && folded.at(0).unicode() == QChar::toCaseFolded(c)
                                      : folded.size() == 2 && folded.at(0).isHighSurrogate();
        if (!same && differences++ < 10)
            ADD_FAILURE() << "U+" << std::hex << unsigned(c);
    }
    EXPECT_EQ(differences, 0);
    for (const char16_t unit : {char16_t(0xD800), char16_t(0xDBFF), char16_t(0xDC00), char16_t(0xDFFF)}) {
        const QByteArray utf8 = QString(QChar(unit)).toCaseFolded().toUtf8();
        for (const char byte : utf8)
            EXPECT_TRUE(static_cast<unsigned char>(byte) >= 0x80 || byte == '?') << unsigned(unit);
    }
}

// Hits come in file and list order, whether the sink takes them all or stops anywhere (within a
// file, at a file's end, just after it), and the reports come in file order.
TEST_F(CatalogIndex, HitsKeepTheirOrderAndStopWhereTheSinkStops)
{
    QStringList files;
    for (int f = 0; f < 5; ++f) {
        CItemList list;
        SmallList(list, QStringLiteral("hit%1-").arg(f), 5000);
        files << Path(QStringLiteral("f%1.xml").arg(f).toUtf8().constData());
        ASSERT_TRUE(WriteList(list, files.last()) && Build(files.last()));
    }
    const TSearchQuery query = searchcases::Query("hit");
    QString error;
    const QStringList all = LibraryHits(files, query, {}, &error);
    ASSERT_EQ(all, MemoryHits(files, query, &error));
    ASSERT_EQ(all.size(), 25000);
    for (const int stop : {1, 300, 5000, 5001, 12345, 24999}) {
        QStringList got, reported;
        const bool ok = SearchCatalogFiles(files, query, {}, [&](TLibraryHit&& hit) {
            got << HitLine(hit.catalogFile, hit.record, hit.hit);
            return got.size() < stop;
        }, [&](const TLibraryFileReport& report) { reported << report.catalogFile; }, nullptr, &error);
        EXPECT_FALSE(ok) << stop;
        EXPECT_EQ(got, all.mid(0, stop)) << stop;
        EXPECT_EQ(reported, files.mid(0, reported.size())) << stop;
    }
}
