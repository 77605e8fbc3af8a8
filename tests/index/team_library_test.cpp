// The team library against a real PostgreSQL server started for these tests.

#include "index/pg_connection.h"
#include "index/team_library.h"

#include "model/catalog_file.h"
#include "tests/support/pg_fixture.h"
#include "tests/support/search_cases.h"

#include <QFile>
#include <QHash>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString HitLine(const QString& catalog, qint64 record, const TSearchHit& hit)
{
    return QStringLiteral("%1#%2|%3|%4|%5|%6|%7|%8|%9")
        .arg(catalog)
        .arg(record)
        .arg(hit.catalog, hit.disk, hit.path, hit.name)
        .arg(hit.kind)
        .arg(hit.size)
        .arg(hit.time);
}

class TeamLibrary : public CPgTestFixture {
protected:
    void SetUp() override
    {
        CreateTestDatabase(QStringLiteral("lib"));
        if (IsSkipped() || HasFatalFailure())
            return;
        CTeamLibrary init;
        ASSERT_TRUE(init.Open(Conn(), true)) << init.Error().toStdString();
    }

    // Writes `list` as a catalog file and publishes it as `name`; the file's bytes in *bytes.
    void Publish(CTeamLibrary& library, const QString& name, const CItemList& list, QByteArray* bytes = nullptr)
    {
        const QString path = m_dir.filePath(name.toUtf8().toHex() + QStringLiteral(".xml"));
        QString error;
        ASSERT_TRUE(WriteCatalogFile(list, path, &error)) << error.toStdString();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray data = file.readAll();
        CItemList read;
        ASSERT_EQ(ReadCatalogBytes(read, data).outcome, ReadOutcome::Accepted);
        ASSERT_TRUE(library.Publish(name, QStringLiteral("file.xml"), data, read)) << library.Error().toStdString();
        if (bytes)
            *bytes = data;
    }

    // The tables of catalogs in the library's schema (-1 when they cannot be counted).
    qint64 CatalogTableCount() const
    {
        CPgConnection db;
        QString error;
        if (!db.Open(Conn(), &error))
            return -1;
        const CPgResult count = db.Exec("SELECT count(*) FROM pg_tables WHERE schemaname = 'quandrel' "
                                        "AND tablename ~ '^(records|folded|trigrams)_'",
                                        &error);
        return count.Status() == PGRES_TUPLES_OK ? count.Int(0, 0) : -1;
    }

    static QStringList LibraryHits(CTeamLibrary& library, const TSearchQuery& query, QString* error)
    {
        QStringList lines;
        const CSearchMatcher matcher(query);
        if (!library.Search(query, matcher, {}, [&](const QString& catalog, qint64 record, TSearchHit&& hit) {
                lines << HitLine(catalog, record, hit);
                return true;
            }))
            *error = library.Error();
        return lines;
    }

    QTemporaryDir m_dir;
};

// The in-memory search of each list, as the lines above.
QStringList MemoryHits(const std::vector<std::pair<QString, const CItemList*>>& lists, const TSearchQuery& query,
                       QString* error)
{
    QStringList lines;
    for (const auto& [name, list] : lists) {
        QHash<POSITION, qint64> place;
        qint64 n = 0;
        for (POSITION pos = list->GetHeadPosition(); pos; pos = list->Next(pos))
            place.insert(pos, ++n);
        for (const TSearchHit& hit : FindItems(*list, query, error))
            lines << HitLine(name, place.value(hit.position), hit);
    }
    return lines;
}

}  // namespace

// The whole query table over several published catalogs (awkward names with and without unpaired
// surrogates, '|' and empty names, many records): the library gives the hits of the in-memory
// search of each catalog, record for record, in catalog-name and list order.
TEST_F(TeamLibrary, EveryQueryGivesTheInMemoryHits)
{
    CItemList awkward, damaged, pipes, many;
    searchcases::BuildAwkwardList(awkward, false);
    searchcases::BuildAwkwardList(damaged, true);
    searchcases::BuildPipesList(pipes);
    pipes.AddTail(TItem{QStringLiteral("100%_done\\.txt"), ITEM_FILE, 3, 9, 0});
    // Names of one and two code points once folded (no trigram holds them), and pairs found only
    // at a name's start or only at its end.
    for (const char* name : {"Ss", "\xC3\x9F", "x", "\xC3\xA9" "1", "ssa", "ass", "a\xC3\x9F", "1\xC3\xA9"})
        pipes.AddTail(TItem{QString::fromUtf8(name), ITEM_FILE, 3, 1, 0});
    // More rows than one fetch, so that hits come over several round trips.
    many.AddTail(TItem{QStringLiteral("Many"), ITEM_CATALOG, 0, 0, 0});
    many.AddTail(TItem{QStringLiteral("Disk"), ITEM_DISK, 1, 0, 0});
    for (int f = 0; f < 30; ++f) {
        many.AddTail(TItem{QStringLiteral("Dir%1").arg(f), ITEM_FOLDER, 2, 0, 0});
        for (int i = 0; i < 300; ++i)
            many.AddTail(TItem{QStringLiteral("%1 sunset %2.CAFÉ").arg(f).arg(i), ITEM_FILE, 3, i, 0});
    }
    // The library orders catalogs by name; published here in another order.
    const std::vector<std::pair<QString, const CItemList*>> lists = {
        {QStringLiteral("a-awkward"), &awkward}, {QStringLiteral("b-damaged"), &damaged},
        {QStringLiteral("c-pipes"), &pipes}, {QStringLiteral("d-many"), &many}};
    CTeamLibrary library;
    ASSERT_TRUE(library.Open(Conn())) << library.Error().toStdString();
    for (int i : {3, 1, 0, 2}) {
        // What the library holds is what the file reads back as.
        Publish(library, lists[size_t(i)].first, *lists[size_t(i)].second);
    }
    std::vector<CItemList> reread(lists.size());
    std::vector<std::pair<QString, const CItemList*>> readLists;
    for (size_t i = 0; i < lists.size(); ++i) {
        QByteArray bytes;
        ASSERT_TRUE(library.Pull(lists[i].first, &bytes)) << library.Error().toStdString();
        ReadCatalogBytes(reread[i], bytes);
        readLists.emplace_back(lists[i].first, &reread[i]);
    }

    int differences = 0;
    std::vector<TSearchQuery> queries = searchcases::DifferentialQueries();
    for (const char* pattern : {"%", "_", "\\", "0%_d", "sunset 29", "café", "É", "\xC3\xA9" "1", "as", "1\xC3\xA9"})
        queries.push_back(searchcases::Query(pattern));
    for (const TSearchQuery& query : queries) {
        QString memoryError, libraryError;
        const QStringList expected = MemoryHits(readLists, query, &memoryError);
        const QStringList got = LibraryHits(library, query, &libraryError);
        if ((got != expected || libraryError != memoryError) && differences++ < 10) {
            ADD_FAILURE() << query.pattern.toStdString() << " mode " << query.nMode << " cs " << query.bCaseSensitive
                          << " kind " << query.nKind << ": " << got.size() << " hits, " << expected.size()
                          << " expected " << libraryError.toStdString();
        }
    }
    EXPECT_EQ(differences, 0);
}

// Pull gives back the published file byte for byte; a republished catalog replaces the old one
// whole; names that look like SQL stay names; drop removes a catalog.
TEST_F(TeamLibrary, PublishPullReplaceAndDrop)
{
    CTeamLibrary library;
    ASSERT_TRUE(library.Open(Conn())) << library.Error().toStdString();
    const QString hostile = QStringLiteral("x'); DROP TABLE quandrel.catalogs; --\"\\ %_ Ünï");
    CItemList first, second;
    searchcases::BuildAwkwardList(first, true);
    second.AddTail(TItem{hostile, ITEM_CATALOG, 0, 0, 0});
    second.AddTail(TItem{QStringLiteral("Disk"), ITEM_DISK, 1, 0, 0});
    second.AddTail(TItem{QStringLiteral("only one"), ITEM_FILE, 2, 5, 123456789});
    QByteArray published, republished;
    Publish(library, hostile, first, &published);
    QByteArray pulled;
    ASSERT_TRUE(library.Pull(hostile, &pulled));
    EXPECT_EQ(pulled, published);
    EXPECT_TRUE(published.contains("\r\n"));

    Publish(library, hostile, second, &republished);
    ASSERT_TRUE(library.Pull(hostile, &pulled));
    EXPECT_EQ(pulled, republished);
    QString error;
    EXPECT_EQ(LibraryHits(library, searchcases::Query("sunset"), &error), QStringList());
    TSearchHit only;
    only.catalog = hostile;
    only.disk = QStringLiteral("Disk");
    only.name = QStringLiteral("only one");
    only.size = 5;
    only.time = 123456789;
    EXPECT_EQ(LibraryHits(library, searchcases::Query("only"), &error), QStringList{HitLine(hostile, 3, only)});

    std::vector<TLibraryCatalog> catalogs;
    ASSERT_TRUE(library.List(&catalogs));
    ASSERT_EQ(catalogs.size(), 1u);
    EXPECT_EQ(catalogs[0].name, hostile);
    EXPECT_EQ(catalogs[0].records, 3);
    EXPECT_EQ(catalogs[0].fileBytes, republished.size());
    EXPECT_EQ(catalogs[0].publishedBy, Server()->Superuser());

    EXPECT_FALSE(library.Pull(QStringLiteral("' OR ''='"), &pulled));
    EXPECT_EQ(library.Failure(), ELibraryFailure::NotFound);
    ASSERT_TRUE(library.Drop(hostile)) << library.Error().toStdString();
    ASSERT_TRUE(library.List(&catalogs));
    EXPECT_TRUE(catalogs.empty());
    EXPECT_FALSE(library.Drop(hostile));
    EXPECT_EQ(library.Failure(), ELibraryFailure::NotFound);
    // No table of a catalog is left behind.
    EXPECT_EQ(CatalogTableCount(), 0);
}

// A library of an older layout (tables this one cannot read) asks for --init, which publishes its
// catalogs again from their stored files: the same hits, the same bytes.
TEST_F(TeamLibrary, InitBringsAnOlderLayoutUpToDate)
{
    // Each older layout's tables for a catalog (%1$s: its number), as that layout made them.
    const struct {
        int layout;
        const char* tables;
    } older[] = {
        {1, "CREATE TABLE quandrel.records_%1$s(id bigint, folded text); CREATE TABLE quandrel.folded_%1$s(first bigint)"},
        {2, "CREATE TABLE quandrel.records_%1$s(first bigint PRIMARY KEY, data bytea, ups bigint[]); "
            "CREATE TABLE quandrel.folded_%1$s(first bigint PRIMARY KEY, offsets bytea, names text); "
            "CREATE TABLE quandrel.trigrams_%1$s(key bigint PRIMARY KEY, count integer, ids bytea)"},
    };
    CTeamLibrary library;
    ASSERT_TRUE(library.Open(Conn())) << library.Error().toStdString();
    CItemList list;
    searchcases::BuildAwkwardList(list, true);
    QByteArray bytes;
    Publish(library, QStringLiteral("old"), list, &bytes);
    QString error;
    const QStringList hits = LibraryHits(library, searchcases::Query("sunset"), &error);
    ASSERT_FALSE(hits.isEmpty()) << error.toStdString();
    for (const auto& layout : older) {
        SCOPED_TRACE(layout.layout);
        ASSERT_TRUE(Server()->Sql(m_database,
                                  QStringLiteral("DO $$DECLARE n bigint; BEGIN SELECT record_table INTO n FROM quandrel.catalogs; "
                                                 "EXECUTE format('DROP TABLE quandrel.records_%1$s, quandrel.folded_%1$s, "
                                                 "quandrel.trigrams_%1$s; ") +
                                      QLatin1String(layout.tables) +
                                      QStringLiteral("', n); UPDATE quandrel.schema_version SET version = ") +
                                      QString::number(layout.layout) + QStringLiteral("; END$$"),
                                  &error))
            << error.toStdString();
        CTeamLibrary again;
        EXPECT_FALSE(again.Open(Conn()));
        EXPECT_TRUE(again.Error().contains(QLatin1String("library --init"))) << again.Error().toStdString();
        ASSERT_TRUE(again.Open(Conn(), true)) << again.Error().toStdString();
        EXPECT_EQ(LibraryHits(again, searchcases::Query("sunset"), &error), hits) << error.toStdString();
        QByteArray pulled;
        ASSERT_TRUE(again.Pull(QStringLiteral("old"), &pulled));
        EXPECT_EQ(pulled, bytes);
        EXPECT_EQ(CatalogTableCount(), 3);  // one catalog's, none left over
    }
}

// Readers search and pull; only publishers publish and drop. A reader's attempt is "permission
// denied" and changes nothing.
TEST_F(TeamLibrary, ReadersMayNotPublishOrDrop)
{
    QString error;
    ASSERT_TRUE(Server()->Sql(m_database,
                              QStringLiteral("CREATE ROLE reader_%1 LOGIN IN ROLE quandrel_readers;"
                                             "CREATE ROLE publisher_%1 LOGIN IN ROLE quandrel_publishers;"
                                             "CREATE ROLE stranger_%1 LOGIN;")
                                  .arg(m_database),
                              &error))
        << error.toStdString();
    CTeamLibrary publisher, reader, stranger;
    ASSERT_TRUE(publisher.Open(Conn(QStringLiteral("publisher_") + m_database))) << publisher.Error().toStdString();
    ASSERT_TRUE(reader.Open(Conn(QStringLiteral("reader_") + m_database))) << reader.Error().toStdString();
    CItemList list, other;
    searchcases::BuildAwkwardList(list, false);
    other.AddTail(TItem{QStringLiteral("Other"), ITEM_CATALOG, 0, 0, 0});
    QByteArray bytes;
    Publish(publisher, QStringLiteral("music"), list, &bytes);

    std::vector<TLibraryCatalog> before, after;
    ASSERT_TRUE(reader.List(&before));
    EXPECT_FALSE(reader.Publish(QStringLiteral("music"), QStringLiteral("f.xml"), "x", other));
    EXPECT_EQ(reader.Failure(), ELibraryFailure::Denied);
    EXPECT_TRUE(reader.Error().startsWith(QLatin1String("permission denied"))) << reader.Error().toStdString();
    EXPECT_FALSE(reader.Publish(QStringLiteral("new"), QStringLiteral("f.xml"), "x", other));
    EXPECT_EQ(reader.Failure(), ELibraryFailure::Denied);
    EXPECT_FALSE(reader.Drop(QStringLiteral("music")));
    EXPECT_EQ(reader.Failure(), ELibraryFailure::Denied);
    ASSERT_TRUE(reader.List(&after));
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after[0].sha256, before[0].sha256);
    EXPECT_EQ(after[0].publishedAt, before[0].publishedAt);
    QByteArray pulled;
    ASSERT_TRUE(reader.Pull(QStringLiteral("music"), &pulled));
    EXPECT_EQ(pulled, bytes);
    EXPECT_FALSE(LibraryHits(reader, searchcases::Query("sunset"), &error).isEmpty()) << error.toStdString();

    // Even past the program's own check, the server refuses: the rights are the database's.
    ASSERT_TRUE(Server()->Sql(m_database, QStringLiteral("GRANT quandrel_publishers TO reader_%1").arg(m_database), &error));
    ASSERT_TRUE(Server()->Sql(m_database, QStringLiteral("REVOKE CREATE ON SCHEMA quandrel FROM quandrel_publishers"), &error));
    EXPECT_FALSE(reader.Publish(QStringLiteral("music"), QStringLiteral("f.xml"), "x", other));
    EXPECT_EQ(reader.Failure(), ELibraryFailure::Denied) << reader.Error().toStdString();
    ASSERT_TRUE(reader.Pull(QStringLiteral("music"), &pulled));
    EXPECT_EQ(pulled, bytes);

    // A role in neither group cannot even read the library.
    EXPECT_FALSE(stranger.Open(Conn(QStringLiteral("stranger_") + m_database)));
    EXPECT_EQ(stranger.Failure(), ELibraryFailure::Denied) << stranger.Error().toStdString();
}

// A database without the library, a library of a newer layout, and a password in the connection
// string are refused with a reason.
TEST_F(TeamLibrary, RefusesWhatItCannotUse)
{
    QString error;
    CTeamLibrary library;
    EXPECT_FALSE(library.Open(Server()->Conninfo(QStringLiteral("postgres"))));
    EXPECT_TRUE(library.Error().contains(QLatin1String("library --init"))) << library.Error().toStdString();
    EXPECT_FALSE(library.Open(Conn() + QStringLiteral(" password=secret")));
    EXPECT_TRUE(library.Error().contains(QLatin1String(".pgpass"))) << library.Error().toStdString();
    ASSERT_TRUE(Server()->Sql(m_database, QStringLiteral("UPDATE quandrel.schema_version SET version = 99"), &error));
    EXPECT_FALSE(library.Open(Conn()));
    EXPECT_TRUE(library.Error().contains(QLatin1String("newer"))) << library.Error().toStdString();
    EXPECT_FALSE(library.Open(Conn(), true));
    EXPECT_TRUE(library.Error().contains(QLatin1String("newer"))) << library.Error().toStdString();
}
