// The team library's figures, each beside its target, against the SQLite indexes of the same
// records, measured in one run:
//   - a library of FILES catalog files of RECORDS records each, made from BASE (a catalog of real
//     names) as bench_index makes it;
//   - publishing one file (reading it included) against building its SQLite index;
//   - queries over every published catalog, warm, in rounds alternating with the same query
//     through the SQLite indexes (the median and the best round of each): a selective substring,
//     the first 1,000 hits of a common term, all of them, a 2-character term;
//   - CLIENTS connections searching at once for a few seconds: queries per second and the 95th
//     percentile of their times;
//   - the database's bytes per record, and each kind of table's share of them.
//
// Usage: bench_team CONN BASE DIR FILES RECORDS [CLIENTS] [SECONDS] [reuse]
// "reuse" measures the searches of a library published by an earlier run (same CONN and DIR).
// CONN names a database where "quandrel-cli library --init" has run (bench/team.sh makes one).

#include "bench/bench_library.h"
#include "index/catalog_index.h"
#include "index/pg_connection.h"
#include "index/team_library.h"
#include "model/catalog_file.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using benchlibrary::Figure;
using benchlibrary::LibraryFile;
using benchlibrary::MakeLibrary;
using benchlibrary::Median;
using benchlibrary::Seconds;

bool PublishFile(CTeamLibrary& library, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    CItemList list;
    if (ReadCatalogBytes(list, bytes).outcome != ReadOutcome::Accepted)
        return false;
    if (!library.Publish(LibraryNameForFile(path), QFileInfo(path).fileName(), bytes, list)) {
        std::fprintf(stderr, "bench_team: %s\n", qPrintable(library.Error()));
        return false;
    }
    return true;
}

TSearchQuery Query(const QString& pattern)
{
    TSearchQuery query;
    query.pattern = pattern;
    return query;
}

qint64 TeamSearch(CTeamLibrary& library, const QString& pattern, qint64 limit)
{
    const TSearchQuery query = Query(pattern);
    const CSearchMatcher matcher(query);
    qint64 n = 0;
    library.Search(query, matcher, {}, [&](const QString&, qint64, TSearchHit&&) { return ++n < limit; });
    return n;
}

qint64 IndexSearch(const QStringList& files, const QString& pattern, qint64 limit)
{
    qint64 n = 0;
    SearchCatalogFiles(files, Query(pattern), {}, [&](TLibraryHit&&) { return ++n < limit; }, {});
    return n;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 6) {
        std::fprintf(stderr, "usage: bench_team CONN BASE DIR FILES RECORDS [CLIENTS] [SECONDS]\n");
        return 2;
    }
    const QString conn = QString::fromLocal8Bit(argv[1]);
    const QString base = QString::fromLocal8Bit(argv[2]);
    const QString dir = QString::fromLocal8Bit(argv[3]);
    const int files = std::atoi(argv[4]);
    const qint64 records = std::atoll(argv[5]);
    const int clients = argc > 6 ? std::atoi(argv[6]) : 20;
    const int seconds = argc > 7 ? std::atoi(argv[7]) : 10;
    const bool reuse = argc > 8 && qstrcmp(argv[8], "reuse") == 0;
    if (!MakeLibrary("bench_team", base, dir, files, records))
        return 1;
    QStringList library;
    for (int f = 0; f < files; ++f)
        library << LibraryFile(dir, f);
    std::printf("library: %d files of %lld records (%lld records)\n", files, (long long)records,
                (long long)records * files);

    CTeamLibrary team;
    if (!team.Open(conn)) {
        std::fprintf(stderr, "bench_team: %s\n", qPrintable(team.Error()));
        return 1;
    }
    // Publishing one file against building its SQLite index (each reads the file itself).
    bool ok = true;
    if (!reuse) {
        TIndexBuildResult built;
        const double build = Seconds([&] { BuildCatalogIndex(library.first(), &built); });
        const double publish = Seconds([&] { ok = PublishFile(team, library.first()); });
        if (!ok)
            return 1;
        std::printf("SQLite index build of one file: %.2f s; publish of it: %.2f s\n", build, publish);
        Figure("publish / SQLite index build (one file)", publish / build, "x", "<= 3", publish / build <= 3);
        double rest = 0;
        for (int f = 1; f < files; ++f) {
            rest += Seconds([&] { ok = PublishFile(team, library[f]); });
            bool fresh = false;
            TIndexBuildResult result;
            RefreshCatalogIndex(library[f], &fresh, &result);
            if (!ok)
                return 1;
        }
        std::printf("publish of the other %d files: %.1f s (%.2f s each)\n", files - 1, rest,
                    rest / std::max(1, files - 1));
    }

    // Size in the database.
    CPgConnection db;
    QString error;
    if (db.Open(conn, &error)) {
        const auto bytes = [&](const char* like) {
            const CPgResult rows = db.Exec(
                "SELECT sum(pg_total_relation_size(c.oid)), sum(pg_indexes_size(c.oid)) FROM pg_class c JOIN pg_namespace n "
                "ON n.oid = c.relnamespace WHERE n.nspname = 'quandrel' AND c.relname LIKE $1 AND c.relkind = 'r'",
                CPgParams().Text(QByteArray(like)), &error);
            return rows.Status() == PGRES_TUPLES_OK ? std::make_pair(double(rows.Int(0, 0)), double(rows.Int(0, 1)))
                                                    : std::make_pair(0.0, 0.0);
        };
        const CPgResult stored = db.Exec("SELECT sum(pg_column_size(file)) FROM quandrel.catalogs", &error);
        const double total = double(records) * files;
        const auto packed = bytes("records\\_%"), folded = bytes("folded\\_%"), trigrams = bytes("trigrams\\_%");
        const double all = packed.first + folded.first + trigrams.first;
        std::printf("database: %.1f B/record in the catalogs' tables (records %.1f, folded names %.1f, trigram lists %.1f; "
                    "%.1f B of it indexes); the published files %.1f B/record (as stored, compressed)\n",
                    all / total, packed.first / total, folded.first / total, trigrams.first / total,
                    (packed.second + folded.second + trigrams.second) / total,
                    stored.Status() == PGRES_TUPLES_OK ? double(stored.Int(0, 0)) / total : 0.0);
    }

    // Each query against the SQLite indexes in alternating rounds, so that both meet the same
    // load; the median and the best round of each (the best is the least disturbed by other work
    // on the machine).
    struct TPair {
        double team, teamBest, index, indexBest;
    };
    const auto rounds = [&](const std::function<void()>& teamQuery, const std::function<void()>& indexQuery, int n) {
        std::vector<double> teamTimes, indexTimes;
        teamQuery();  // warm
        indexQuery();
        for (int i = 0; i < n; ++i) {
            teamTimes.push_back(Seconds(teamQuery));
            indexTimes.push_back(Seconds(indexQuery));
        }
        std::sort(teamTimes.begin(), teamTimes.end());
        std::sort(indexTimes.begin(), indexTimes.end());
        return TPair{teamTimes[teamTimes.size() / 2], teamTimes[0], indexTimes[indexTimes.size() / 2], indexTimes[0]};
    };
    const QString selective = QStringLiteral("xinerama"), common = QStringLiteral("lib"), shortTerm = QStringLiteral("qz");
    qint64 hits = 0;
    const TPair s = rounds([&] { hits = TeamSearch(team, selective, 1LL << 62); },
                           [&] { IndexSearch(library, selective, 1LL << 62); }, 15);
    std::printf("selective \"%s\": %lld hits; best of 15 rounds %.1f ms; SQLite indexes %.1f ms (best %.1f ms)\n",
                qPrintable(selective), (long long)hits, s.teamBest * 1000, s.index * 1000, s.indexBest * 1000);
    Figure("selective substring, warm", s.team * 1000, "ms", "<= 20", s.team <= 0.020);
    const TPair f = rounds([&] { TeamSearch(team, common, 1000); }, [&] { IndexSearch(library, common, 1000); }, 15);
    std::printf("\"%s\" first 1,000 hits: best of 15 rounds %.1f ms; SQLite indexes %.1f ms (best %.1f ms)\n",
                qPrintable(common), f.teamBest * 1000, f.index * 1000, f.indexBest * 1000);
    Figure("\"lib\", first 1,000 hits", f.team * 1000, "ms", "<= 20", f.team <= 0.020);
    const TPair a = rounds([&] { hits = TeamSearch(team, common, 1LL << 62); },
                           [&] { IndexSearch(library, common, 1LL << 62); }, 3);
    std::printf("\"%s\", all %lld hits: %.1f ms; SQLite indexes %.1f ms\n", qPrintable(common), (long long)hits,
                a.team * 1000, a.index * 1000);
    const TPair q = rounds([&] { hits = TeamSearch(team, shortTerm, 1LL << 62); },
                           [&] { IndexSearch(library, shortTerm, 1LL << 62); }, 7);
    std::printf("2-character \"%s\": %lld hits, %.1f ms (best %.1f ms); SQLite indexes %.1f ms (best %.1f ms); "
                "best / best %.2f x\n",
                qPrintable(shortTerm), (long long)hits, q.team * 1000, q.teamBest * 1000, q.index * 1000,
                q.indexBest * 1000, q.teamBest / q.indexBest);
    Figure("2-character term / SQLite indexes", q.team / q.index, "x", "<= 1.5", q.team / q.index <= 1.5);

    // Clients searching at once, each on its own connection, terms taken in turn.
    const QStringList terms = {QStringLiteral("xinerama"), QStringLiteral("readme.md"), QStringLiteral("locale"),
                               QStringLiteral("python3"), QStringLiteral("x11"), QStringLiteral("fonts"),
                               QStringLiteral("gtk-3"), QStringLiteral("zoneinfo")};
    std::vector<double> latencies;
    std::mutex mutex;
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    QElapsedTimer wall;
    wall.start();
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            CTeamLibrary mine;
            if (!mine.Open(conn)) {
                ++failures;
                return;
            }
            std::vector<double> own;
            for (int i = c; !stop; ++i) {
                own.push_back(Seconds([&] { TeamSearch(mine, terms[i % terms.size()], 1LL << 62); }));
                if (!mine.Error().isEmpty())
                    ++failures;
            }
            std::lock_guard<std::mutex> lock(mutex);
            latencies.insert(latencies.end(), own.begin(), own.end());
        });
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    stop = true;
    for (std::thread& thread : threads)
        thread.join();
    const double elapsed = double(wall.nsecsElapsed()) / 1e9;
    std::sort(latencies.begin(), latencies.end());
    const double p95 = latencies.empty() ? 0 : latencies[latencies.size() * 95 / 100];
    std::printf("%d clients for %.1f s: %zu queries, %.1f queries/s, 95th percentile %.1f ms, median %.1f ms, "
                "%d failures\n",
                clients, elapsed, latencies.size(), double(latencies.size()) / elapsed, p95 * 1000,
                latencies.empty() ? 0 : latencies[latencies.size() / 2] * 1000, failures.load());
    return 0;
}
