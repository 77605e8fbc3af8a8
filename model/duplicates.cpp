#include "model/duplicates.h"

#include <QHashFunctions>

#include <algorithm>
#include <cstdint>

namespace {

constexpr unsigned kCancelCheckMask = 4095;

struct TCandidate {
    quint64 hash;
    quint32 index;  // into the snapshot's records
};

quint64 Mix(quint64 value)
{
    // splitmix64's finaliser: every bit of the input reaches every bit of the output.
    value ^= value >> 30;
    value *= 0xbf58476d1ce4e5b9ULL;
    value ^= value >> 27;
    value *= 0x94d049bb133111ebULL;
    return value ^ (value >> 31);
}

bool Cancelled(const std::atomic<bool>* cancel)
{
    return cancel && cancel->load(std::memory_order_relaxed);
}

class CKey {
public:
    explicit CKey(int key) : m_nKey(key) {}

    quint64 Hash(const TItem& item) const
    {
        switch (m_nKey) {
        case DUPLICATE_KEY_NAME_SIZE:
            return Mix(qHash(item.name) ^ Mix(static_cast<quint64>(item.size)));
        case DUPLICATE_KEY_SIZE_TIME:
            return Mix(static_cast<quint64>(item.size) ^ Mix(static_cast<quint64>(item.time)));
        default:
            return Mix(qHash(item.name));
        }
    }
    // A strict order on the key, to separate records whose hashes collide.
    bool Less(const TItem& a, const TItem& b) const
    {
        switch (m_nKey) {
        case DUPLICATE_KEY_NAME_SIZE:
            return a.size != b.size ? a.size < b.size : a.name < b.name;
        case DUPLICATE_KEY_SIZE_TIME:
            return a.size != b.size ? a.size < b.size : a.time < b.time;
        default:
            return a.name < b.name;
        }
    }
    bool Equal(const TItem& a, const TItem& b) const { return !Less(a, b) && !Less(b, a); }

private:
    int m_nKey;
};

// The records of the scope: [first, end) of the snapshot; empty when the scope is not there.
void ScopeRange(const std::vector<CSearchSnapshot::TRecord>& records, POSITION scope, size_t& first,
                size_t& end)
{
    first = 0;
    end = records.size();
    if (!scope)
        return;
    for (first = 0; first < records.size() && records[first].position != scope; ++first) {
    }
    if (first == records.size()) {
        end = first;
        return;
    }
    const qint32 level = records[first].item.level;
    for (end = first + 1; end < records.size() && records[end].item.level > level; ++end) {
    }
}

}  // namespace

bool FindDuplicates(const CSearchSnapshot& snapshot, const TDuplicateQuery& query,
                    std::vector<TDuplicateGroup>& groups, const std::atomic<bool>* cancel)
{
    groups.clear();
    if (query.nKey != DUPLICATE_KEY_NAME_SIZE && query.nKey != DUPLICATE_KEY_SIZE_TIME &&
        query.nKey != DUPLICATE_KEY_NAME)
        return false;
    const std::vector<CSearchSnapshot::TRecord>& records = snapshot.Records();
    const CKey key(query.nKey);
    size_t first = 0;
    size_t end = 0;
    ScopeRange(records, query.scope, first, end);

    // Pass 1: a hash of each counted file's key; records with equal hashes end up side by side.
    std::vector<TCandidate> candidates;
    for (size_t i = first; i < end; ++i) {
        const TItem& item = records[i].item;
        if ((i & kCancelCheckMask) == 0 && Cancelled(cancel))
            return false;
        if (item.kind != ITEM_FILE || item.level < 2)
            continue;
        if (item.size == 0 ? !query.bIncludeEmpty : item.size < query.nMinSize)
            continue;
        candidates.push_back(TCandidate{key.Hash(item), static_cast<quint32>(i)});
    }
    std::sort(candidates.begin(), candidates.end(), [](const TCandidate& a, const TCandidate& b) {
        return a.hash != b.hash ? a.hash < b.hash : a.index < b.index;
    });
    if (Cancelled(cancel))
        return false;

    // Runs of equal hashes, split by the key itself (the records of a run stay in list order).
    std::vector<std::vector<quint32>> members;
    for (size_t a = 0; a < candidates.size();) {
        size_t b = a + 1;
        while (b < candidates.size() && candidates[b].hash == candidates[a].hash)
            ++b;
        if (b - a >= 2) {
            auto less = [&](const TCandidate& x, const TCandidate& y) {
                return key.Less(records[x.index].item, records[y.index].item);
            };
            std::stable_sort(candidates.begin() + static_cast<std::ptrdiff_t>(a),
                             candidates.begin() + static_cast<std::ptrdiff_t>(b), less);
            for (size_t c = a; c < b;) {
                size_t d = c + 1;
                while (d < b && key.Equal(records[candidates[c].index].item, records[candidates[d].index].item))
                    ++d;
                if (d - c >= 2) {
                    std::vector<quint32> group;
                    for (size_t k = c; k < d; ++k)
                        group.push_back(candidates[k].index);
                    std::sort(group.begin(), group.end());
                    members.push_back(std::move(group));
                }
                c = d;
            }
        }
        a = b;
    }
    candidates = std::vector<TCandidate>();
    if (members.empty())
        return true;

    // Pass 2: one walk with context gives each member its catalog, disk and path.
    std::vector<qint32> groupOf(end - first, -1);
    for (size_t g = 0; g < members.size(); ++g)
        for (const quint32 index : members[g])
            groupOf[index - first] = static_cast<qint32>(g);
    groups.resize(members.size());
    for (size_t g = 0; g < members.size(); ++g)
        groups[g].members.reserve(members[g].size());
    TSearchQuery files;
    files.nKind = SEARCH_KIND_FILES;
    const CSearchMatcher matcher(files);
    CSearchContext context;
    for (size_t i = 0; i < end; ++i) {
        const CSearchSnapshot::TRecord& record = records[i];
        if ((i & kCancelCheckMask) == 0 && Cancelled(cancel)) {
            groups.clear();
            return false;
        }
        if (context.Visit(record.position, record.item, matcher) && i >= first && groupOf[i - first] >= 0)
            groups[static_cast<size_t>(groupOf[i - first])].members.push_back(
                context.MakeHit(record.position, record.item));
    }

    for (TDuplicateGroup& group : groups) {
        qint64 total = 0;
        group.nSize = group.members.front().size;
        group.nMinSize = group.nSize;
        for (const TSearchHit& hit : group.members) {
            total += hit.size;
            group.nSize = std::max(group.nSize, hit.size);
            group.nMinSize = std::min(group.nMinSize, hit.size);
        }
        group.nWasted = total - group.nSize;
    }
    // Members are in list order, so the first members' positions in the walk order the ties.
    std::vector<size_t> order(groups.size());
    for (size_t g = 0; g < order.size(); ++g)
        order[g] = g;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (groups[a].nWasted != groups[b].nWasted)
            return groups[a].nWasted > groups[b].nWasted;
        if (groups[a].nSize != groups[b].nSize)
            return groups[a].nSize > groups[b].nSize;
        return members[a].front() < members[b].front();
    });
    std::vector<TDuplicateGroup> sorted;
    sorted.reserve(groups.size());
    for (const size_t g : order)
        sorted.push_back(std::move(groups[g]));
    groups.swap(sorted);
    return true;
}

std::vector<TDuplicateGroup> FindDuplicates(const CItemList& list, const TDuplicateQuery& query)
{
    std::vector<TDuplicateGroup> groups;
    FindDuplicates(CSearchSnapshot(list), query, groups);
    return groups;
}

QString FormatDuplicateGroup(const TDuplicateGroup& group)
{
    const QString size = group.nMinSize == group.nSize
                             ? QStringLiteral("%1 bytes each").arg(group.nSize)
                             : QStringLiteral("%1 to %2 bytes").arg(group.nMinSize).arg(group.nSize);
    return QStringLiteral("%1 files, %2, %3 bytes wasted")
        .arg(static_cast<qulonglong>(group.members.size()))
        .arg(size)
        .arg(group.nWasted);
}

QString FormatDuplicateSummary(const std::vector<TDuplicateGroup>& groups)
{
    qint64 wasted = 0;
    for (const TDuplicateGroup& group : groups)
        wasted += group.nWasted;
    return QStringLiteral("%1 %2, %3 bytes wasted")
        .arg(static_cast<qulonglong>(groups.size()))
        .arg(groups.size() == 1 ? QStringLiteral("group") : QStringLiteral("groups"))
        .arg(wasted);
}
