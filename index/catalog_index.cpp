#include "index/catalog_index.h"

#include "index/index_file.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QHash>

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Walks a loaded list in id order (ids count from 1) and hands each hit to onHit(id, position,
// item, context), which returns false to stop; false also when cancelled or failed (*error).
template <typename OnHit>
bool WalkLoadedList(const CItemList& list, const CSearchMatcher& matcher, const std::atomic<bool>* cancel,
                    QString* error, OnHit&& onHit)
{
    CSearchContext context;
    QElapsedTimer timer;
    timer.start();
    qint64 id = 0;
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        const POSITION current = pos;
        const TItem& item = list.GetNext(pos);
        ++id;
        if ((matcher.IsRegex() || (id & 0xFFF) == 0)) {
            if (cancel && cancel->load(std::memory_order_relaxed))
                return false;
            if (matcher.IsRegex() && timer.elapsed() > kRegexSearchBudgetMs) {
                *error = TooLongText();
                return false;
            }
        }
        const bool hit = context.Visit(current, item, matcher);
        if (!context.Failure().isEmpty()) {
            *error = context.Failure();
            return false;
        }
        if (hit && !onHit(id, current, item, context))
            return false;
    }
    return true;
}

// The hits of a loaded list, with the ids the index gives them; hits with ids up to `after` are
// left out (they came from the index before it failed).
bool SearchLoadedList(const CItemList& list, const CSearchMatcher& matcher, qint64 after,
                      const std::function<bool(qint64, TSearchHit&&)>& sink, const std::atomic<bool>* cancel,
                      QString* error)
{
    return WalkLoadedList(list, matcher, cancel, error,
                          [&](qint64 id, POSITION current, const TItem& item, CSearchContext& context) {
                              if (id <= after)
                                  return true;
                              TSearchHit made = context.MakeHit(current, item);
                              made.position = nullptr;
                              made.parent = nullptr;
                              return sink(id, std::move(made));
                          });
}

// The hits of the whole list, counted.
bool CountLoadedList(const CItemList& list, const CSearchMatcher& matcher, qint64* count,
                     const std::atomic<bool>* cancel, QString* error)
{
    qint64 hits = 0;
    if (!WalkLoadedList(list, matcher, cancel, error, [&hits](qint64, POSITION, const TItem&, CSearchContext&) {
            ++hits;
            return true;
        }))
        return false;
    *count = hits;
    return true;
}

// The fresh index of a library file, built first when it is missing or stale and the options
// say so; none when it is not usable, with the reason in report->warning where the user should
// hear it.
std::unique_ptr<CRecordSource> OpenLibraryFile(const QString& file, const TLibrarySearchOptions& options,
                                               TLibraryFileReport* report)
{
    QString reason;
    EIndexState state = EIndexState::Missing;
    // Opened once; only a file without a fresh index costs a second look.
    std::unique_ptr<CRecordSource> source = OpenFreshIndex(file, &state, &reason, &report->read);
    if (!source && options.refresh && state != EIndexState::NoCatalog && state != EIndexState::Newer) {
        TIndexBuildResult built;
        if (BuildCatalogIndex(file, &built)) {
            report->refreshed = true;
            source = OpenFreshIndex(file, &state, &reason, &report->read);
        } else if (!built.catalogUnreadable) {  // else the read that follows reports it
            report->warning = QStringLiteral("cannot index %1 (%2); reading the catalog file").arg(file, built.error);
        }
    } else if (state == EIndexState::Damaged || state == EIndexState::Newer) {
        report->warning = QStringLiteral("the index %1 is not usable (%2); reading the catalog file")
                              .arg(IndexPathFor(file), reason);
    }
    return source;
}

QString IndexFailedText(const QString& file, const QString& failure)
{
    return QStringLiteral("the index %1 failed (%2); reading the catalog file").arg(IndexPathFor(file), failure);
}

bool IsEngineFailure(const QString& failure)
{
    return failure.startsWith(QLatin1String("The pattern is too complex"));
}

// Reads a library file's XML into `list` where no index answered; false, with the warning in
// *report, when it cannot be read.
bool ReadLibraryFile(const QString& file, CItemList& list, TLibraryFileReport* report)
{
    report->read = ReadCatalogFile(list, file);
    if (report->read.outcome == ReadOutcome::Accepted)
        return true;
    report->warning = QStringLiteral("Failed to load catalog: %1").arg(file);
    return false;
}

// One file's count and what to report of it.
struct TFileCount {
    TLibraryFileReport report;
    qint64 count = 0;
    bool ok = true;  // else `error` (empty when cancelled)
    QString error;
};

TFileCount CountLibraryFile(const QString& file, const TSearchQuery& query, const CSearchMatcher& matcher,
                            const TLibrarySearchOptions& options, const std::atomic<bool>* cancel)
{
    TFileCount result;
    result.report.catalogFile = file;
    if (std::unique_ptr<CRecordSource> source = OpenLibraryFile(file, options, &result.report)) {
        result.report.fromIndex = true;
        QString failure;
        if (source->Count(query, matcher, &result.count, cancel, &failure))
            return result;
        if ((cancel && cancel->load()) || IsEngineFailure(failure)) {
            result.ok = false;
            result.error = failure;
            return result;
        }
        result.report.fromIndex = false;
        result.report.warning = IndexFailedText(file, failure);
    }
    CItemList list;
    if (!ReadLibraryFile(file, list, &result.report)) {
        if (!options.skipUnreadable) {
            result.ok = false;
            result.error = result.report.warning;
        }
        return result;
    }
    result.count = 0;
    if (!CountLoadedList(list, matcher, &result.count, cancel, &result.error))
        result.ok = false;
    return result;
}

}  // namespace

bool CRecordSource::Count(const TSearchQuery& query, const CSearchMatcher& matcher, qint64* count,
                          const std::atomic<bool>* cancel, QString* error)
{
    qint64 hits = 0;
    const bool ok = SearchRecordSource(*this, query, matcher, [&](qint64, TSearchHit&&) {
        ++hits;
        return true;
    }, cancel, error);
    *count = hits;
    return ok;
}

QStringList FindLibraryCatalogs(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, {QStringLiteral("*.xml")}, QDir::Files | QDir::Readable | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    std::sort(files.begin(), files.end());
    return files;
}

QString SearchLiteral(const TSearchQuery& query, int minimum)
{
    QString literal;
    if (query.nMode == SEARCH_MODE_TEXT) {
        literal = query.pattern;
    } else if (query.nMode == SEARCH_MODE_WILDCARD) {
        // The longest run without '*' and '?'.
        qsizetype start = 0;
        for (qsizetype i = 0; i <= query.pattern.size(); ++i) {
            if (i == query.pattern.size() || query.pattern.at(i) == QLatin1Char('*') ||
                query.pattern.at(i) == QLatin1Char('?')) {
                if (i - start > literal.size())
                    literal = query.pattern.mid(start, i - start);
                start = i + 1;
            }
        }
    }
    if (literal.isEmpty() || HasLoneSurrogate(literal))
        return QString();
    // Names hold U+00A6 where a pattern says '|', as the matcher takes it.
    literal.replace(QLatin1Char('|'), QChar(0x00A6));
    literal = literal.toCaseFolded();
    return CodePointCount(literal) >= minimum ? literal : QString();
}

bool SearchRecordSource(CRecordSource& source, const TSearchQuery& query, const CSearchMatcher& matcher,
                        const std::function<bool(qint64 record, TSearchHit&&)>& sink,
                        const std::atomic<bool>* cancel, QString* error)
{
    QString failure;
    if (!matcher.IsValid()) {
        failure = matcher.GetError();
        if (error)
            *error = failure;
        return false;
    }
    const QString literal = SearchLiteral(query, source.MinimumLiteral());
    QHash<qint64, QString> paths;  // folder id -> its path including itself
    struct TOwner {
        QString catalog;
        QString disk;
    };
    QHash<qint64, TOwner> owners;
    QElapsedTimer timer;
    timer.start();
    bool stopped = false;
    qint64 seen = 0;
    CRecordSource::TRecord looked;

    // The path of the folder `id`, its own name and '/' included.
    const auto pathOf = [&](qint64 id, QString* path) -> bool {
        std::vector<std::pair<qint64, CItemName>> chain;
        QString base;
        for (qint64 at = id; at != 0;) {
            const auto found = paths.constFind(at);
            if (found != paths.constEnd()) {
                base = *found;
                break;
            }
            if (!source.Lookup(at, &looked, &failure))
                return false;
            chain.emplace_back(at, looked.item.name);
            at = looked.parent;
            if (chain.size() > 100000) {  // a cycle only a forged index could hold
                failure = QStringLiteral("folder %1 has no end").arg(id);
                return false;
            }
        }
        if (paths.size() > 200000)
            paths.clear();
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            it->second.AppendTo(base);
            base += QLatin1Char('/');
            paths.insert(it->first, base);
        }
        *path = base;
        return true;
    };
    const auto ownerOf = [&](qint64 id, TOwner* owner) -> bool {
        if (id == 0) {
            *owner = TOwner();
            return true;
        }
        const auto found = owners.constFind(id);
        if (found != owners.constEnd()) {
            *owner = *found;
            return true;
        }
        if (!source.Lookup(id, &looked, &failure))
            return false;
        TOwner made;
        if (looked.item.level == 1) {
            made.disk = looked.item.name;
            const qint64 catalog = looked.owner;
            if (catalog != 0) {
                if (!source.Lookup(catalog, &looked, &failure))
                    return false;
                made.catalog = looked.item.name;
            }
        } else {
            made.catalog = looked.item.name;
        }
        owners.insert(id, made);
        *owner = made;
        return true;
    };

    TOwner lastOwner;
    qint64 lastOwnerId = 0;
    bool haveLastOwner = false;
    QString lastPath;
    qint64 lastParentId = 0;
    const bool ok = source.Candidates(query, literal, [&](const CRecordSource::TRecord& record) {
        if ((matcher.IsRegex() || (++seen & 0xFFF) == 0)) {
            if (cancel && cancel->load(std::memory_order_relaxed)) {
                stopped = true;
                return false;
            }
            if (matcher.IsRegex() && timer.elapsed() > kRegexSearchBudgetMs) {
                failure = TooLongText();
                return false;
            }
        }
        bool failed = false;
        if (!matcher.Matches(record.item, &failed)) {
            if (failed) {
                failure = GaveUpText(record.item.name);
                return false;
            }
            return true;
        }
        // Hits come in runs from one folder: the last folder's path and owner are kept at hand.
        if (record.owner != lastOwnerId || !haveLastOwner) {
            if (!ownerOf(record.owner, &lastOwner))
                return false;
            lastOwnerId = record.owner;
            haveLastOwner = true;
        }
        if (record.parent != lastParentId) {
            if (record.parent == 0)
                lastPath.clear();
            else if (!pathOf(record.parent, &lastPath))
                return false;
            lastParentId = record.parent;
        }
        TSearchHit hit;
        hit.path = lastPath;
        hit.catalog = lastOwner.catalog;
        hit.disk = lastOwner.disk;
        hit.name = record.item.name;
        hit.kind = record.item.kind;
        hit.size = record.item.size;
        hit.time = record.item.time;
        if (!sink(record.id, std::move(hit))) {
            stopped = true;
            return false;
        }
        return true;
    }, &failure);
    if (!ok || !failure.isEmpty()) {
        if (error)
            *error = failure;
        return false;
    }
    return !stopped;
}

namespace {

// Searches one file of a library: true to go on with the next file, false to stop the whole
// search (*error then says why; it is left empty when the sink stopped or the search was
// cancelled).
bool SearchLibraryFile(const QString& file, const TSearchQuery& query, const CSearchMatcher& matcher,
                       const TLibrarySearchOptions& options, const CLibrarySink& sink,
                       const std::function<void(const TLibraryFileReport&)>& report,
                       const std::atomic<bool>* cancel, QString* error)
{
    TLibraryFileReport fileReport;
    fileReport.catalogFile = file;
    std::unique_ptr<CRecordSource> source = OpenLibraryFile(file, options, &fileReport);

    qint64 delivered = 0;  // the last record whose hit went out
    bool stoppedBySink = false;
    const auto deliver = [&](qint64 record, TSearchHit&& hit) {
        delivered = record;
        if (!sink(TLibraryHit{file, record, std::move(hit)})) {
            stoppedBySink = true;
            return false;
        }
        return true;
    };
    if (source) {
        fileReport.fromIndex = true;
        if (report)
            report(fileReport);
        QString failure;
        if (SearchRecordSource(*source, query, matcher, deliver, cancel, &failure))
            return true;
        if (stoppedBySink || (cancel && cancel->load()))
            return false;
        // The engine's own failures stand; the index's are made good from the file.
        if (IsEngineFailure(failure)) {
            *error = failure;
            return false;
        }
        fileReport.fromIndex = false;
        fileReport.warning = IndexFailedText(file, failure);
    }
    CItemList list;
    if (!ReadLibraryFile(file, list, &fileReport)) {
        if (report)
            report(fileReport);
        if (options.skipUnreadable)
            return true;
        *error = fileReport.warning;
        return false;
    }
    if (report && (!fileReport.fromIndex || !fileReport.warning.isEmpty()))
        report(fileReport);
    return SearchLoadedList(list, matcher, delivered, deliver, cancel, error);
}

// False, with the pattern's error in *error when given, for a pattern that does not compile.
bool MatcherIsValid(const CSearchMatcher& matcher, QString* error)
{
    if (matcher.IsValid())
        return true;
    if (error)
        *error = matcher.GetError();
    return false;
}

}  // namespace

bool SearchCatalogFiles(const QStringList& catalogFiles, const TSearchQuery& query,
                        const TLibrarySearchOptions& options, const CLibrarySink& sink,
                        const std::function<void(const TLibraryFileReport&)>& report,
                        const std::atomic<bool>* cancel, QString* error)
{
    const CSearchMatcher matcher(query);
    if (!MatcherIsValid(matcher, error))
        return false;
    for (const QString& file : catalogFiles) {
        QString failure;
        if (!SearchLibraryFile(file, query, matcher, options, sink, report, cancel, &failure)) {
            if (error && !failure.isEmpty())
                *error = failure;
            return false;
        }
    }
    return true;
}

bool CountCatalogFiles(const QStringList& catalogFiles, const TSearchQuery& query,
                       const TLibrarySearchOptions& options, qint64* count,
                       const std::function<void(const TLibraryFileReport&)>& report,
                       const std::atomic<bool>* cancel, QString* error)
{
    *count = 0;
    const CSearchMatcher matcher(query);
    if (!MatcherIsValid(matcher, error))
        return false;
    // Each thread takes the next file not yet taken; a failure stops the taking.
    std::vector<TFileCount> results(size_t(catalogFiles.size()));
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    const auto work = [&] {
        for (size_t i; !failed.load() && (i = next.fetch_add(1)) < results.size();) {
            results[i] = CountLibraryFile(catalogFiles[qsizetype(i)], query, matcher, options, cancel);
            if (!results[i].ok)
                failed = true;
        }
    };
    std::thread helper;
    if (results.size() > 1 && std::thread::hardware_concurrency() > 1) {
        try {
            helper = std::thread(work);
        } catch (const std::system_error&) {
            // no second thread: this one does it all
        }
    }
    work();
    if (helper.joinable())
        helper.join();

    qint64 total = 0;
    for (size_t i = 0; i < results.size() && i < next.load(); ++i) {
        const TFileCount& result = results[i];
        if (report && (result.ok || !result.report.warning.isEmpty()))
            report(result.report);
        if (!result.ok) {
            if (error)
                *error = result.error;
            return false;
        }
        total += result.count;
    }
    *count = total;
    return true;
}
