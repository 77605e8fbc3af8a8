// quandrel-cli publish, pull, library and search --db against a real PostgreSQL server started
// for these tests.
#include "tests/cli/cli_runner.h"

#include "model/catalog_file.h"
#include "tests/support/pg_fixture.h"
#include "tests/support/search_cases.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class TeamLibraryCli : public CPgTestFixture {
protected:
    void SetUp() override
    {
        // Without a usable server the fixture marks the test skipped, and SetUp stops before
        // running the CLI. Otherwise "library --init" must succeed before any test body uses the
        // database.
        CreateTestDatabase(QStringLiteral("cli"));
        if (IsSkipped() || HasFatalFailure())
            return;
        const CCliRun init = RunCli({QStringLiteral("library"), QStringLiteral("--db"), Conn(), QStringLiteral("--init")});
        ASSERT_EQ(init.exitCode, 0) << init.err.toStdString();
    }

    QString Path(const QString& name) const { return m_dir.filePath(name); }

    // The records of `list` from its first catalog on, written to `name` in the test's folder.
    QString Write(const QString& name, const CItemList& list)
    {
        // Records before the first level-0 record are dropped, and everything from it on is kept,
        // later catalogs included. The path is returned even when writing fails, after the EXPECT
        // has recorded the error.
        CItemList from;
        bool started = false;
        for (POSITION pos = list.GetHeadPosition(); pos;) {
            const TItem& item = list.GetNext(pos);
            started = started || item.level == 0;
            if (started)
                from.AddTail(item);
        }
        QString error;
        EXPECT_TRUE(WriteCatalogFile(from, Path(name), &error)) << error.toStdString();
        return Path(name);
    }

    QTemporaryDir m_dir;
};

// A catalog whose file names all hold "sunset" and `tag`, `files` of them.
void TaggedList(CItemList& list, const QString& catalog, const QString& tag, int files)
{
    list.AddTail(TItem{catalog, ITEM_CATALOG, 0, 0, 0});
    list.AddTail(TItem{QStringLiteral("Disk"), ITEM_DISK, 1, 0, 0});
    for (int i = 0; i < files; ++i) {
        // A new folder starts every 100 files. So 300 files give 3 folders, and with the catalog
        // and disk that makes the 305 records the publish output reports. File i has size i.
        if (i % 100 == 0)
            list.AddTail(TItem{QStringLiteral("dir%1").arg(i), ITEM_FOLDER, 2, 0, 0});
        list.AddTail(TItem{QStringLiteral("sunset %1 %2.jpg").arg(tag).arg(i), ITEM_FILE, 3, i, 0});
    }
}

}  // namespace

// Published catalogs come back byte for byte, are listed, and are searched with the output and
// exit status of a search over their files; damaged files and hostile names are handled.
TEST_F(TeamLibraryCli, PublishPullListAndSearchAsTheFiles)
{
    CItemList awkward, tagged;
    searchcases::BuildAwkwardList(awkward, false);
    TaggedList(tagged, QStringLiteral("Tagged"), QStringLiteral("b"), 300);
    const QString a = Write(QStringLiteral("a.xml"), awkward);
    const QString b = Write(QStringLiteral("b.xml"), tagged);
    const CCliRun publish = RunCli({QStringLiteral("publish"), QStringLiteral("--db"), Conn(), b, a});
    ASSERT_EQ(publish.exitCode, 0) << publish.err.toStdString();
    // A published catalog is named after its file's base name, so b.xml becomes "b".
    EXPECT_TRUE(publish.out.contains("b.xml: published as b (305 records)")) << publish.out.toStdString();

    const CCliRun pull = RunCli({QStringLiteral("pull"), QStringLiteral("--db"), Conn(), QStringLiteral("--catalog"),
                                 QStringLiteral("a"), QStringLiteral("--output"), Path(QStringLiteral("back.xml"))});
    ASSERT_EQ(pull.exitCode, 0) << pull.err.toStdString();
    EXPECT_EQ(ReadAll(Path(QStringLiteral("back.xml"))), ReadAll(a));

    const CCliRun list = RunCli({QStringLiteral("library"), QStringLiteral("--db"), Conn()});
    ASSERT_EQ(list.exitCode, 0) << list.err.toStdString();
    const QList<QByteArray> lines = list.out.trimmed().split('\n');
    // The listing puts "a" first although "b" was published first, so it is ordered by name, not
    // by publish order. Each line starts with name, file name and, for b, the record count.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("a\ta.xml\t")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith("b\tb.xml\t305\t")) << lines[1].toStdString();

    // The same output and exit status as the files' own search, for hits, none and trouble.
    const QList<QStringList> searches = {
        {QStringLiteral("sunset")},
        {QStringLiteral("--format"), QStringLiteral("tsv"), QStringLiteral("--kind"), QStringLiteral("file"), QStringLiteral("SUN")},
        {QStringLiteral("--format"), QStringLiteral("json"), QStringLiteral("--mode"), QStringLiteral("wildcard"), QStringLiteral("*.jpg")},
        {QStringLiteral("--mode"), QStringLiteral("regex"), QStringLiteral("--min-size"), QStringLiteral("100"), QStringLiteral("^s.*[13]\\.")},
        {QStringLiteral("--case-sensitive"), QStringLiteral("ß")},
        {QStringLiteral("%' OR '1'='1")},
        {QStringLiteral("--mode"), QStringLiteral("regex"), QStringLiteral("(")},
    };
    for (const QStringList& args : searches) {
        const CCliRun files = RunCli(QStringList{QStringLiteral("search")} + args + QStringList{a, b});
        const CCliRun team = RunCli(QStringList{QStringLiteral("search"), QStringLiteral("--db"), Conn()} + args);
        EXPECT_EQ(team.exitCode, files.exitCode) << args.join(' ').toStdString() << team.err.toStdString();
        EXPECT_EQ(team.out, files.out) << args.join(' ').toStdString();
        EXPECT_EQ(team.err, files.err) << args.join(' ').toStdString();
    }
    // --count: the number of the same hits.
    for (const QStringList& args : searches) {
        // --count cannot be combined with --format, as the search command's own tests require, so
        // those searches are left out here.
        if (args.contains(QStringLiteral("--format")))
            continue;
        const QStringList count = {QStringLiteral("search"), QStringLiteral("--count")};
        const CCliRun files = RunCli(count + args + QStringList{a, b});
        const CCliRun team = RunCli(count + QStringList{QStringLiteral("--db"), Conn()} + args);
        EXPECT_EQ(team.exitCode, files.exitCode) << args.join(' ').toStdString();
        EXPECT_EQ(team.out, files.out) << args.join(' ').toStdString();
    }

    // A damaged file is refused unless accepted; nothing is published meanwhile.
    const QByteArray whole = ReadAll(a);
    QFile cut(Path(QStringLiteral("cut.xml")));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    // Keeping only the first half of a.xml makes a file that cannot be read as a whole catalog.
    cut.write(whole.left(whole.size() / 2));
    cut.close();
    const CCliRun refused = RunCli({QStringLiteral("publish"), QStringLiteral("--db"), Conn(), cut.fileName()});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains("--accept-damaged")) << refused.err.toStdString();
    EXPECT_EQ(RunCli({QStringLiteral("library"), QStringLiteral("--db"), Conn()}).out, list.out);
    // The name is stored and listed as literal text: after publishing and dropping it, the listing
    // matches the first one again.
    const QString hostile = QStringLiteral("x'); DROP TABLE quandrel.catalogs; --");
    const CCliRun accepted = RunCli({QStringLiteral("publish"), QStringLiteral("--db"), Conn(), QStringLiteral("--accept-damaged"),
                                     QStringLiteral("--name"), hostile, cut.fileName()});
    EXPECT_EQ(accepted.exitCode, 0) << accepted.err.toStdString();
    const CCliRun three = RunCli({QStringLiteral("library"), QStringLiteral("--db"), Conn()});
    EXPECT_EQ(three.out.count('\n'), 3);
    EXPECT_TRUE(three.out.contains(hostile.toUtf8() + "\tcut.xml\t"));
    EXPECT_EQ(RunCli({QStringLiteral("library"), QStringLiteral("--db"), Conn(), QStringLiteral("--drop"), hostile}).exitCode, 0);
    EXPECT_EQ(RunCli({QStringLiteral("library"), QStringLiteral("--db"), Conn()}).out, list.out);

    // Usage and connection errors.
    EXPECT_EQ(RunCli({QStringLiteral("search"), QStringLiteral("--db"), Conn(), QStringLiteral("x"), a}).exitCode, 2);
    // A wrong password must exit 1, with a hint naming .pgpass on standard error.
    const CCliRun password = RunCli({QStringLiteral("library"), QStringLiteral("--db"), Conn() + QStringLiteral(" password=x")});
    EXPECT_EQ(password.exitCode, 1);
    EXPECT_TRUE(password.err.contains(".pgpass")) << password.err.toStdString();
    const CCliRun missing = RunCli({QStringLiteral("pull"), QStringLiteral("--db"), Conn(), QStringLiteral("--catalog"),
                                    QStringLiteral("nothing"), QStringLiteral("--output"), Path(QStringLiteral("n.xml"))});
    EXPECT_EQ(missing.exitCode, 1);
    // A pull of an unknown catalog fails without creating the output file.
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("n.xml"))));
}

// A reader may search and pull; publishing or dropping is "permission denied", exit 1, and
// changes nothing.
TEST_F(TeamLibraryCli, ReaderMayNotPublish)
{
    QString error;
    // The role is named after the test database, so each test's reader is distinct and belongs
    // only to quandrel_readers.
    ASSERT_TRUE(Server()->Sql(m_database, QStringLiteral("CREATE ROLE r_%1 LOGIN IN ROLE quandrel_readers").arg(m_database), &error))
        << error.toStdString();
    CItemList first, second;
    TaggedList(first, QStringLiteral("Team"), QStringLiteral("one"), 20);
    // Both lists use the catalog name "Team", so a second publish as "team" would replace the
    // first, if it were allowed.
    TaggedList(second, QStringLiteral("Team"), QStringLiteral("two"), 20);
    const QString one = Write(QStringLiteral("team.xml"), first);
    ASSERT_EQ(RunCli({QStringLiteral("publish"), QStringLiteral("--db"), Conn(), one}).exitCode, 0);
    const QString reader = Conn(QStringLiteral("r_") + m_database);
    const CCliRun before = RunCli({QStringLiteral("library"), QStringLiteral("--db"), reader});
    ASSERT_EQ(before.exitCode, 0) << before.err.toStdString();

    const QString two = Write(QStringLiteral("two.xml"), second);
    for (const QStringList& args :
         {QStringList{QStringLiteral("publish"), QStringLiteral("--db"), reader, QStringLiteral("--name"), QStringLiteral("team"), two},
          QStringList{QStringLiteral("library"), QStringLiteral("--db"), reader, QStringLiteral("--drop"), QStringLiteral("team")}}) {
        const CCliRun denied = RunCli(args);
        EXPECT_EQ(denied.exitCode, 1) << args.join(' ').toStdString();
        EXPECT_TRUE(denied.err.startsWith("quandrel-cli: permission denied")) << denied.err.toStdString();
    }
    EXPECT_EQ(RunCli({QStringLiteral("library"), QStringLiteral("--db"), reader}).out, before.out);
    const CCliRun hits = RunCli({QStringLiteral("search"), QStringLiteral("--db"), reader, QStringLiteral("one")});
    EXPECT_EQ(hits.exitCode, 0);
    // Only the 20 files carry "one" in their names. The folders dir0 and the catalog "Team" do
    // not, so exactly 20 hits are expected.
    EXPECT_EQ(hits.err, "20 hits\n");
    ASSERT_EQ(RunCli({QStringLiteral("pull"), QStringLiteral("--db"), reader, QStringLiteral("--catalog"), QStringLiteral("team"),
                      QStringLiteral("--output"), Path(QStringLiteral("pulled.xml"))})
                  .exitCode,
              0);
    EXPECT_EQ(ReadAll(Path(QStringLiteral("pulled.xml"))), ReadAll(one));
}

// Twenty searching processes while another publishes a changed catalog again and again for 30 s:
// no search fails, and each gives the hits of the old catalog or of the new one, never a mix.
TEST_F(TeamLibraryCli, SearchesSeeTheOldCatalogOrTheNewOne)
{
    CItemList archive, before, after;
    TaggedList(archive, QStringLiteral("Archive"), QStringLiteral("arch"), 500);
    TaggedList(before, QStringLiteral("Team"), QStringLiteral("old"), 3000);
    // The two versions of "team" differ in tag and in file count, 3000 against 3500. This makes
    // old and new results easy to tell apart, while the 500 archive hits appear in both.
    TaggedList(after, QStringLiteral("Team"), QStringLiteral("new"), 3500);
    const QString archiveFile = Write(QStringLiteral("archive.xml"), archive);
    const QString oldFile = Write(QStringLiteral("old.xml"), before);
    const QString newFile = Write(QStringLiteral("new.xml"), after);
    ASSERT_EQ(RunCli({QStringLiteral("publish"), QStringLiteral("--db"), Conn(), archiveFile}).exitCode, 0);
    ASSERT_EQ(RunCli({QStringLiteral("publish"), QStringLiteral("--db"), Conn(), QStringLiteral("--name"), QStringLiteral("team"), oldFile}).exitCode, 0);
    const QStringList pattern = {QStringLiteral("--format"), QStringLiteral("tsv"), QStringLiteral("SUNSET")};
    // The file searches give the exact bytes a --db search must print, before and after the
    // republish.
    const QByteArray expectOld = RunCli(QStringList{QStringLiteral("search")} + pattern + QStringList{archiveFile, oldFile}).out;
    const QByteArray expectNew = RunCli(QStringList{QStringLiteral("search")} + pattern + QStringList{archiveFile, newFile}).out;
    ASSERT_NE(expectOld, expectNew);

    const QString cli = QStringLiteral(QUANDREL_CLI_PATH);
    std::vector<std::unique_ptr<QProcess>> clients;
    for (int i = 0; i < 20; ++i)
        clients.push_back(std::make_unique<QProcess>());
    QProcess publisher;
    const auto search = [&](QProcess& p) { p.start(cli, QStringList{QStringLiteral("search"), QStringLiteral("--db"), Conn()} + pattern); };
    int publishes = 0, searches = 0, sawOld = 0, sawNew = 0, failures = 0;
    const auto publish = [&] {
        publisher.start(cli, {QStringLiteral("publish"), QStringLiteral("--db"), Conn(), QStringLiteral("--name"),
                              QStringLiteral("team"), publishes % 2 == 0 ? newFile : oldFile});
    };
    for (auto& client : clients)
        search(*client);
    publish();
    // A process is busy from its start until its end is counted.
    std::vector<bool> busy(clients.size(), true);
    bool publishing = true;
    QElapsedTimer timer;
    timer.start();
    while (publishing || std::find(busy.begin(), busy.end(), true) != busy.end()) {
        // After 30 s no process is started again. The loop then only waits for the publisher and
        // the running searches to end.
        const bool more = timer.elapsed() < 30000;
        // Each process is polled with a 5 ms wait, so one slow process does not hold up checks on
        // the others.
        if (publishing && (publisher.state() == QProcess::NotRunning || publisher.waitForFinished(5))) {
            if (publisher.exitStatus() != QProcess::NormalExit || publisher.exitCode() != 0) {
                // Every failure is counted, but only the first five are reported, to keep the log
                // short.
                if (failures++ < 5)
                    ADD_FAILURE() << "publish: " << publisher.readAllStandardError().toStdString();
            } else {
                ++publishes;
            }
            publishing = more;
            if (more)
                publish();
        }
        for (size_t i = 0; i < clients.size(); ++i) {
            QProcess& client = *clients[i];
            if (!busy[i] || (client.state() != QProcess::NotRunning && !client.waitForFinished(5)))
                continue;
            const QByteArray out = client.readAllStandardOutput();
            const QByteArray err = client.readAllStandardError();
            ++searches;
            if (client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0 ||
                (out != expectOld && out != expectNew)) {
                if (failures++ < 5)
                    ADD_FAILURE() << "search exit " << client.exitCode() << ": " << err.toStdString() << " "
                                  << out.count('\n') << " lines";
            } else {
                ++(out == expectOld ? sawOld : sawNew);
            }
            busy[i] = more;
            if (more)
                search(client);
        }
    }
    EXPECT_EQ(failures, 0);
    // At least four successful publishes means both files were published at least twice while
    // searches ran.
    EXPECT_GE(publishes, 4);
    EXPECT_GT(sawOld, 0);
    EXPECT_GT(sawNew, 0);
    std::printf("%d publishes, %d searches (%d old, %d new)\n", publishes, searches, sawOld, sawNew);
}
