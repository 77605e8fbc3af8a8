// Search over a generated catalog of 1,000,000 records (by default), timed in the same run as
// `grep -c` for the same text over the catalog file written from that list.
//
// Usage: bench_search [RECORDS]
// Searches run as the find panel runs them: on a snapshot of the list, on every core. Prints the
// median and the best of several rounds of each case, the hit counts (the case-sensitive text
// search and `grep -c` must agree: one line per record), the ratios to `grep -c`, the cost of
// taking the snapshot (on the user-interface thread) and of its index (once, by the first
// search), and each target beside its figure. The Windows build (run under Wine) has no grep: its
// rows and the ratios to it are left out there.

#include "model/catalog_file.h"
#include "model/search.h"

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace {

// Keeps the compiler from dropping work whose result is not otherwise used.
template <class T>
void DoNotOptimize(T& value)
{
    // The empty assembly statement takes the value's address as an input and clobbers memory, so
    // the compiler must assume the value is read and changed there and cannot drop the work that
    // produced it.
    asm volatile("" : : "g"(&value) : "memory");
}

// With 9 rounds the sorted timings have a true middle element, index 4, which Timing reports as
// the median.
constexpr int kRuns = 9;
// The needle is one of kWords, so generated names contain it at random.
const char* const kNeedle = "sunset";

const char* const kWords[] = {
    "holiday", "beach",   "family",  "sunset",  "garden",   "birthday", "winter",  "summer",  "party",
    "concert", "report",  "invoice", "budget",  "draft",    "final",    "backup",  "project", "notes",
    "album",   "track",   "live",    "session", "remix",    "demo",     "mountain", "river",  "city",
    "night",   "morning", "school",  "wedding", "trip",     "museum",   "harbour", "forest", "island",
    "letter",  "scan",    "photo",   "video",   "interview", "lecture", "meeting", "plan",   "sketch",
    "castle",  "bridge",  "market",  "station", "festival", "portrait", "snow",    "rain",   "storm",
};
// Both "jpg" and "JPG" occur, so the any-case wildcard and regex cases match both spellings.
const char* const kExtensions[] = {"jpg", "JPG", "png", "mp3", "flac", "pdf", "docx", "txt", "mkv", "zip"};

class CGenerator {
public:
    // The fixed seed makes every run with the same RECORDS build the same list. mt19937_64 is
    // fully specified, but uniform_int_distribution is not, so hit counts may differ between
    // standard libraries.
    explicit CGenerator(CItemList& list) : m_list(list), m_random(20240601) {}

    void Build(int nRecords)
    {
        const int nCatalogs = 4, nDisksPerCatalog = 10;
        // 4 catalogs of 10 disks share the records. For 1,000,000: 1,000,000 / 40 - 1 = 24,999
        // records per disk, one short of 25,000 to leave room for the disk row. Tiny counts fall
        // back to 1.
        const int perDisk = std::max(1, nRecords / (nCatalogs * nDisksPerCatalog) - 1);
        for (int c = 0; c < nCatalogs && m_list.GetCount() < nRecords; ++c) {
            Add(QStringLiteral("Catalog %1").arg(c + 1), ITEM_CATALOG, 0);
            for (int d = 0; d < nDisksPerCatalog; ++d) {
                Add(QStringLiteral("Disk %1").arg(c * nDisksPerCatalog + d + 1, 3, 10, QLatin1Char('0')),
                    ITEM_DISK, 1);
                // For 1,000,000 the first disk's rows end at 2 + 24,999 = 25,001, with the catalog
                // and disk rows already counted. Folder never adds past end, because each file and
                // sub-folder checks it first.
                const int end = std::min(nRecords, m_list.GetCount() + perDisk);
                while (m_list.GetCount() < end)
                    Folder(2, end);
            }
        }
        // Tops up with level-2 files when the disks end short of nRecords.
        while (m_list.GetCount() < nRecords)
            File(2);
    }

private:
    const char* Word() { return kWords[Pick(std::size(kWords))]; }
    // n must be at least 1: the range is 0 to n - 1.
    size_t Pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(m_random); }

    void Add(const QString& name, qint32 kind, qint32 level)
    {
        // Only files get a size, below 50,000,000. Every item gets a time: the constant plus a
        // random multiple of 100000000.
        const qint64 size = kind == ITEM_FILE ? static_cast<qint64>(Pick(50000000)) : 0;
        const qint64 time = 128000000000000000LL + static_cast<qint64>(Pick(100000000)) * 100000000LL;
        m_list.AddTail(TItem{name, kind, level, size, time});
    }

    void Folder(int level, int end)
    {
        // Folder names are two words and a number from 1990 to 4989.
        Add(QString::asprintf("%s %s %d", Word(), Word(), static_cast<int>(Pick(3000)) + 1990), ITEM_FOLDER,
            level);
        // 1 to 30 files, one level below the folder, stopping at end.
        const int files = static_cast<int>(Pick(30)) + 1;
        for (int i = 0; i < files && m_list.GetCount() < end; ++i)
            File(level + 1);
        // Only folders above level 6 get 0 to 3 sub-folders, so files sit at most at level 7.
        if (level < 6) {
            const int folders = static_cast<int>(Pick(4));
            for (int i = 0; i < folders && m_list.GetCount() < end; ++i)
                Folder(level + 1, end);
        }
    }

    void File(int level)
    {
        const char* ext = kExtensions[Pick(std::size(kExtensions))];
        QString name;
        // Four name patterns are chosen evenly. The first holds one word, the others two.
        switch (Pick(4)) {
        case 0:
            name = QString::asprintf("IMG_%04d_%s.%s", static_cast<int>(Pick(10000)), Word(), ext);
            break;
        case 1:
            name = QString::asprintf("%02d - %s %s.%s", static_cast<int>(Pick(20)) + 1, Word(), Word(), ext);
            break;
        case 2:
            name = QString::asprintf("%s_%s_v%d.%s", Word(), Word(), static_cast<int>(Pick(9)) + 1, ext);
            break;
        default:
            name = QString::asprintf("%s-%s-%04d.%s", Word(), Word(), static_cast<int>(Pick(10000)), ext);
            break;
        }
        Add(name, ITEM_FILE, level);
    }

    // The generator only holds a reference: the list must outlive it, as it does for the temporary
    // in main.
    CItemList& m_list;
    std::mt19937_64 m_random;
};

struct TTiming {
    double medianMs = 0;
    double bestMs = 0;
    // Hits of the last run of the case.
    long long hits = 0;
};

struct TCase {
    TCase(const char* caseLabel, std::function<long long()> caseRun, std::function<void()> casePrepare = {})
        : label(caseLabel), run(std::move(caseRun)), prepare(std::move(casePrepare))
    {
    }

    const char* label;
    std::function<long long()> run;
    std::function<void()> prepare;  // before each run, not timed
    // One entry per timed round; the warm-up run adds none.
    std::vector<double> ms;
    long long hits = 0;

    // Needs at least one timed round: with ms empty there is no middle or front element. The hits
    // come from the last timed run.
    TTiming Timing() const
    {
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        return TTiming{sorted[sorted.size() / 2], sorted.front(), hits};
    }
};

// Runs every case once to warm up (caches, page cache, the regular expression's JIT), then kRuns
// rounds of every case in turn, so that a passing disturbance of the machine touches all cases
// alike and the ratios stay fair.
void MeasureAll(std::vector<TCase>& cases)
{
    for (TCase& c : cases) {
        // Warm-up: the hits are kept but the time is not.
        if (c.prepare)
            c.prepare();
        c.hits = c.run();
    }
    // Rounds are the outer loop, so each round runs every case once in the list's order.
    for (int round = 0; round < kRuns; ++round) {
        for (TCase& c : cases) {
            // prepare runs before the clock starts, so its cost stays out of the figure.
            if (c.prepare)
                c.prepare();
            const auto start = std::chrono::steady_clock::now();
            c.hits = c.run();
            const auto stop = std::chrono::steady_clock::now();
            c.ms.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
        }
    }
}

long long CountHits(const CItemList& list, const TSearchQuery& query)
{
    long long hits = 0;
    const CSearchMatcher matcher(query);
    // DoNotOptimize on each hit keeps the hits' construction from being optimized away while only
    // the count is kept.
    SearchItemList(list, matcher, [&hits](TSearchHit&& hit) {
        DoNotOptimize(hit);
        ++hits;
        return true;
    });
    return hits;
}

// Runs grep with the arguments given and returns the count it prints, or -1.
long long RunGrep(const std::vector<std::string>& args)
{
#ifdef _WIN32
    (void)args;
    return -1;
#else
    // grep's standard output goes to the pipe's write end, and the child closes its copy of the
    // read end.
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp looks "grep" up on PATH and passes this process's environment.
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end right after spawning. Otherwise read would never see end of
    // file, since the pipe would still have a writer after grep exits.
    close(fds[1]);
    std::string output;
    char buffer[64];
    // Nothing is read when the spawn failed.
    for (ssize_t n; spawned == 0 && (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    // grep exits with 0 when lines matched and 1 when none did (it then prints 0). Only a status
    // above 1, a failed wait or an abnormal end gives -1.
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) > 1)
        return -1;
    // With one file, grep -c prints just the count, which atoll parses from the start.
    return std::atoll(output.c_str());
#endif
}

// The path the find panel takes: the snapshot rather than the list. The temporary matcher lives
// until SearchSnapshot returns.
long long CountSnapshotHits(const CSearchSnapshot& snapshot, const TSearchQuery& query)
{
    long long hits = 0;
    SearchSnapshot(snapshot, CSearchMatcher(query), [&hits](TSearchHit&& hit) {
        DoNotOptimize(hit);
        ++hits;
        return true;
    });
    return hits;
}

TSearchQuery Query(const char* pattern, int mode, bool caseSensitive = false)
{
    TSearchQuery query;
    // All patterns here are ASCII, so Latin-1 conversion keeps them as written.
    query.pattern = QString::fromLatin1(pattern);
    query.nMode = mode;
    query.bCaseSensitive = caseSensitive;
    return query;
}

void Print(const char* what, const TTiming& t)
{
    std::printf("%-44s %9.2f ms  (best %8.2f)  %9lld hits\n", what, t.medianMs, t.bestMs, t.hits);
}

}  // namespace

int main(int argc, char** argv)
{
    // A non-numeric or small argument gives at least 10; atoi yields 0 for text.
    const int nRecords = argc > 1 ? std::max(10, std::atoi(argv[1])) : 1000000;

    CItemList list;
    auto start = std::chrono::steady_clock::now();
    CGenerator(list).Build(nRecords);
    const double buildMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();

    // QTemporaryDir removes the directory and the catalog file when it is destroyed at the end of
    // main.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.xml"));
    QString error;
    start = std::chrono::steady_clock::now();
    // When the directory is invalid, the write is not tried and error stays empty in the message.
    if (!dir.isValid() || !WriteCatalogFile(list, path, &error)) {
        std::fprintf(stderr, "bench_search: cannot write %s: %s\n", qPrintable(path), qPrintable(error));
        return 1;
    }
    const double writeMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // The path as a std::string for grep's argument vector.
    const std::string file = path.toStdString();
    std::printf("%d records (built in %.0f ms), catalog file %.1f MB (written in %.0f ms), %d rounds, "
                "text \"%s\"\n",
                list.GetCount(), buildMs, static_cast<double>(QFile(path).size()) / 1048576.0, writeMs, kRuns,
                kNeedle);

    // The find panel's way: a snapshot taken on the user-interface thread, its index built by the
    // first search, then every query on both cores.
    const CSearchSnapshot copy(list);
    // Shared by the snapshot case and the index case.
    std::unique_ptr<CSearchSnapshot> fresh;
    const auto onCopy = [&](const char* pattern, int mode, bool caseSensitive = false) {
        // pattern, mode and caseSensitive are copied because onCopy's parameters end with the
        // call. copy is captured by reference and outlives every case. The patterns are string
        // literals.
        return [&, pattern, mode, caseSensitive] {
            return CountSnapshotHits(copy, Query(pattern, mode, caseSensitive));
        };
    };
    std::vector<TCase> cases;
    cases.emplace_back("text, any case (default)", onCopy(kNeedle, SEARCH_MODE_TEXT));
    cases.emplace_back("text, case-sensitive", onCopy(kNeedle, SEARCH_MODE_TEXT, true));
    cases.emplace_back("wildcard *sunset*.jpg, any case", onCopy("*sunset*.jpg", SEARCH_MODE_WILDCARD));
    cases.emplace_back("regex sunset.*\\.jpg$, any case", onCopy("sunset.*\\.jpg$", SEARCH_MODE_REGEX));
    // On Windows RunGrep returns -1 at once, so these rows show -1 hits.
    cases.emplace_back("grep -c sunset", [&] { return RunGrep({"grep", "-c", kNeedle, file}); });
    cases.emplace_back("grep -ci sunset", [&] { return RunGrep({"grep", "-ci", kNeedle, file}); });
    cases.emplace_back("grep -ciE 'sunset.*\\.jpg'", [&] { return RunGrep({"grep", "-ciE", "sunset.*\\.jpg", file}); });
    // prepare destroys the last snapshot untimed, so each run times only building a new one. The
    // hit count is the snapshot's record count.
    cases.emplace_back(
        "snapshot of the list (UI thread)",
        [&] {
            fresh = std::make_unique<CSearchSnapshot>(list);
            return static_cast<long long>(fresh->GetCount());
        },
        [&] { fresh.reset(); });
    // prepare builds a new snapshot untimed each round, so every timed IndexRanges runs on a
    // snapshot with no index yet.
    cases.emplace_back(
        "index of the snapshot (first search; ranges)",
        [&] { return static_cast<long long>(fresh->IndexRanges()); },
        [&] { fresh = std::make_unique<CSearchSnapshot>(list); });
    cases.emplace_back("empty pattern (every record a hit)", onCopy("", SEARCH_MODE_TEXT));
    cases.emplace_back("text, any case, walking the list (cli)",
                       [&] { return CountHits(list, Query(kNeedle, SEARCH_MODE_TEXT)); });
    MeasureAll(cases);
    // Frees the last snapshot before printing.
    fresh.reset();
    for (const TCase& c : cases)
        Print(c.label, c.Timing());

    // These indices follow the emplace order above; inserting a case before index 5 would shift
    // them.
    const TTiming text = cases[0].Timing();
    const TTiming textCase = cases[1].Timing();
    const TTiming wildcard = cases[2].Timing();
    const TTiming regex = cases[3].Timing();
    const TTiming grep = cases[4].Timing();
    const TTiming grepCase = cases[5].Timing();
    // Only grep -c is checked: -1 means grep could not run or failed.
    if (grep.hits < 0) {
        std::printf("no grep: no ratios\n");
        return 0;
    }
    std::printf("ratios to grep -c (median): text %.2f, text case-sensitive %.2f, wildcard %.2f, "
                "regex %.2f\n",
                text.medianMs / grep.medianMs, textCase.medianMs / grep.medianMs,
                wildcard.medianMs / grep.medianMs, regex.medianMs / grep.medianMs);
    std::printf("ratio text any case / grep -ci: %.2f\n", text.medianMs / grepCase.medianMs);
    // The header expects one catalog line per record, so the case-sensitive record count should
    // equal grep's line count.
    if (textCase.hits != grep.hits)
        std::printf("MISMATCH: case-sensitive text found %lld records, grep -c counted %lld lines\n",
                    textCase.hits, grep.hits);
    const auto verdict = [](bool met) { return met ? "met" : "MISSED"; };
    std::printf("target text search <= 20 ms: %.2f ms, %s\n", text.medianMs, verdict(text.medianMs <= 20.0));
    std::printf("target wildcard search <= 20 ms: %.2f ms, %s\n", wildcard.medianMs,
                verdict(wildcard.medianMs <= 20.0));
    // The regex target compares against grep -c, not against the regex run of grep -ciE.
    std::printf("target regex search <= 1.5 x grep -c: %.2f x, %s\n", regex.medianMs / grep.medianMs,
                verdict(regex.medianMs <= 1.5 * grep.medianMs));
    return 0;
}
