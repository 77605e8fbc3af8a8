#include "index/catalog_index.h"

#include "index/index_file.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QHash>

#include <algorithm>
#include <vector>

namespace {

// before `after` are left out (they came from the index before it failed).
bool SearchLoadedList(const CItemList& list, const CSearchMatcher& matcher, qint64 after,
                      const std::function<bool(qint64, TSearchHit&&)>& sink, const std::atomic<bool>* cancel,
                      QString* error)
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
        if (hit && id > after) {
            TSearchHit made = context.MakeHit(current, item);
            made.position = nullptr;
            made.parent = nullptr;
            if (!sink(id, std::move(made)))
                return false;
        }
    }
    return true;
}

}  // namespace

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

bool SearchCatalogFiles(const QStringList& catalogFiles, const TSearchQuery& query,
                        const TLibrarySearchOptions& options, const CLibrarySink& sink,
                        const std::function<void(const TLibraryFileReport&)>& report,
                        const std::atomic<bool>* cancel, QString* error)
{
    const CSearchMatcher matcher(query);
    if (!matcher.IsValid()) {
        if (error)
            *error = matcher.GetError();
        return false;
    }
    for (const QString& file : catalogFiles) {
        TLibraryFileReport fileReport;
        fileReport.catalogFile = file;
        QString reason;
        EIndexState state = EIndexState::Missing;
        // Opened once; only a file without a fresh index costs a second look.
        std::unique_ptr<CRecordSource> source = OpenFreshIndex(file, &state, &reason, &fileReport.read);
        if (!source && options.refresh && state != EIndexState::NoCatalog && state != EIndexState::Newer) {
            TIndexBuildResult built;
            if (BuildCatalogIndex(file, &built)) {
                fileReport.refreshed = true;
                source = OpenFreshIndex(file, &state, &reason, &fileReport.read);
            } else if (!built.catalogUnreadable) {  // else the read below reports it
                fileReport.warning = QStringLiteral("cannot index %1 (%2); reading the catalog file").arg(file, built.error);
            }
        } else if (state == EIndexState::Damaged || state == EIndexState::Newer) {
            fileReport.warning = QStringLiteral("the index %1 is not usable (%2); reading the catalog file")
                                     .arg(IndexPathFor(file), reason);
        }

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
                continue;
            if (stoppedBySink || (cancel && cancel->load()))
                return false;
            // The engine's own failures stand; the index's are made good from the file.
            if (failure.startsWith(QLatin1String("The pattern is too complex"))) {
                if (error)
                    *error = failure;
                return false;
            }
            fileReport.fromIndex = false;
            fileReport.warning = QStringLiteral("the index %1 failed (%2); reading the catalog file")
                                     .arg(IndexPathFor(file), failure);
        }
        CItemList list;
        const CReadResult read = ReadCatalogFile(list, file);
        if (read.outcome != ReadOutcome::Accepted) {
            const QString text = QStringLiteral("Failed to load catalog: %1").arg(file);
            fileReport.read = read;
            fileReport.warning = text;
            if (report)
                report(fileReport);
            if (options.skipUnreadable)
                continue;
            if (error)
                *error = text;
            return false;
        }
        fileReport.read = read;
        if (report && (!fileReport.fromIndex || !fileReport.warning.isEmpty()))
            report(fileReport);
        QString failure;
        if (!SearchLoadedList(list, matcher, delivered, deliver, cancel, &failure)) {
            if (error)
                *error = failure;
            return false;
        }
    }
    return true;
}
