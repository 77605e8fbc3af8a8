#include "model/duplicates.h"

#include "model/totals.h"

#include <QHashFunctions>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

namespace {

constexpr unsigned kCancelCheckMask = 4095;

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
    bool Equal(const TItem& a, const TItem& b) const
    {
        switch (m_nKey) {
        case DUPLICATE_KEY_NAME_SIZE:
            return a.size == b.size && a.name == b.name;
        case DUPLICATE_KEY_SIZE_TIME:
            return a.size == b.size && a.time == b.time;
        default:
            return a.name == b.name;
        }
    }

private:
    int m_nKey;
};

// Sorts in place by value, eleven bits at a time (least significant first).
void RadixSort(std::vector<quint64>& values)
{
    std::vector<quint64> buffer(values.size());
    constexpr int kBits = 11;
    constexpr size_t kBuckets = size_t{1} << kBits;
    std::vector<size_t> counts(kBuckets);
    for (int shift = 0; shift < 64; shift += kBits) {
        std::fill(counts.begin(), counts.end(), 0);
        for (const quint64 value : values)
            ++counts[(value >> shift) & (kBuckets - 1)];
        size_t sum = 0;
        for (size_t& count : counts) {
            const size_t n = count;
            count = sum;
            sum += n;
        }
        for (const quint64 value : values)
            buffer[counts[(value >> shift) & (kBuckets - 1)]++] = value;
        values.swap(buffer);
    }
}

// The records of the scope: [first, end); empty when the scope is not there.
template <class Records>
void ScopeRange(const Records& records, POSITION scope, size_t& first, size_t& end)
{
    first = 0;
    end = records.Count();
    if (!scope)
        return;
    for (first = 0; first < records.Count() && records.Position(first) != scope; ++first) {
    }
    if (first == records.Count()) {
        end = first;
        return;
    }
    const qint32 level = records.Item(first).level;
    for (end = first + 1; end < records.Count() && records.Item(end).level > level; ++end) {
    }
}

// The grouping over any sequence of records in list order: Count(), Item(i), Position(i).
template <class Records>
bool Group(const Records& records, const TDuplicateQuery& query, std::vector<TDuplicateGroup>& groups,
           const std::atomic<bool>* cancel)
{
    groups.clear();
    if (query.nKey != DUPLICATE_KEY_NAME_SIZE && query.nKey != DUPLICATE_KEY_SIZE_TIME &&
        query.nKey != DUPLICATE_KEY_NAME)
        return false;
    if (records.Count() > std::numeric_limits<quint32>::max())
        return false;
    const CKey key(query.nKey);
    size_t first = 0;
    size_t end = 0;
    ScopeRange(records, query.scope, first, end);

    // Pass 1: each counted file as the top half of its key's hash over its index, sorted, so that
    // records with equal hashes lie side by side in list order.
    std::vector<quint64> candidates;
    const bool bySizeFirst = query.nKey == DUPLICATE_KEY_NAME_SIZE;
    for (size_t i = first; i < end; ++i) {
        const TItem& item = records.Item(i);
        if ((i & kCancelCheckMask) == 0 && Cancelled(cancel))
            return false;
        if (item.kind != ITEM_FILE || item.level < 2)
            continue;
        if (item.size == 0 ? !query.bIncludeEmpty : item.size < query.nMinSize)
            continue;
        // By name and size, the sizes are paired first (see below).
        const quint64 hash = bySizeFirst ? Mix(static_cast<quint64>(item.size)) : key.Hash(item);
        candidates.push_back((hash & 0xffffffff00000000ULL) | i);
    }
    if (bySizeFirst) {
        // Most sizes occur once. The sizes lie in the records themselves while each name is a
        // text of its own elsewhere in memory: pairing sizes first means only the files that
        // share a size have their names read.
        RadixSort(candidates);
        size_t kept = 0;
        for (size_t a = 0; a < candidates.size();) {
            size_t b = a + 1;
            while (b < candidates.size() && (candidates[b] >> 32) == (candidates[a] >> 32))
                ++b;
            for (size_t c = a; b - a >= 2 && c < b; ++c) {
                const size_t index = static_cast<size_t>(candidates[c] & 0xffffffffULL);
                candidates[kept++] = (key.Hash(records.Item(index)) & 0xffffffff00000000ULL) | index;
            }
            a = b;
        }
        candidates.resize(kept);
    }
    RadixSort(candidates);
    if (Cancelled(cancel))
        return false;

    // Runs of equal hashes, checked against the key itself: each group is a range of `candidates`.
    const auto indexOf = [](quint64 candidate) { return static_cast<size_t>(candidate & 0xffffffffULL); };
    const auto itemOf = [&](quint64 candidate) -> const TItem& { return records.Item(indexOf(candidate)); };
    std::vector<std::pair<size_t, size_t>> ranges;
    for (size_t a = 0; a < candidates.size();) {
        size_t b = a + 1;
        while (b < candidates.size() && (candidates[b] >> 32) == (candidates[a] >> 32))
            ++b;
        if (b - a >= 2) {
            bool same = true;
            for (size_t c = a + 1; c < b && same; ++c)
                same = key.Equal(itemOf(candidates[a]), itemOf(candidates[c]));
            if (!same) {
                // Different keys with one hash: order them by key, each key's records staying
                // in list order.
                std::stable_sort(candidates.begin() + static_cast<std::ptrdiff_t>(a),
                                 candidates.begin() + static_cast<std::ptrdiff_t>(b),
                                 [&](quint64 x, quint64 y) { return key.Less(itemOf(x), itemOf(y)); });
            }
            for (size_t c = a; c < b;) {
                size_t d = c + 1;
                while (d < b && (same || key.Equal(itemOf(candidates[c]), itemOf(candidates[d]))))
                    ++d;
                if (d - c >= 2)
                    ranges.emplace_back(c, d);
                c = d;
            }
        }
        a = b;
    }
    if (ranges.empty())
        return true;

    // Pass 2: one walk with context gives each member its catalog, disk and path.
    std::vector<qint32> groupOf(end - first, -1);
    groups.resize(ranges.size());
    for (size_t g = 0; g < ranges.size(); ++g) {
        groups[g].members.reserve(ranges[g].second - ranges[g].first);
        for (size_t c = ranges[g].first; c < ranges[g].second; ++c)
            groupOf[indexOf(candidates[c]) - first] = static_cast<qint32>(g);
    }
    TSearchQuery files;
    files.nKind = SEARCH_KIND_FILES;
    const CSearchMatcher matcher(files);
    CSearchContext context;
    for (size_t i = 0; i < end; ++i) {
        if ((i & kCancelCheckMask) == 0 && Cancelled(cancel)) {
            groups.clear();
            return false;
        }
        const TItem& item = records.Item(i);
        if (context.Visit(records.Position(i), item, matcher) && i >= first && groupOf[i - first] >= 0)
            groups[static_cast<size_t>(groupOf[i - first])].members.push_back(
                context.MakeHit(records.Position(i), item));
    }

    for (TDuplicateGroup& group : groups) {
        group.nSize = group.members.front().size;
        group.nMinSize = group.nSize;
        for (const TSearchHit& hit : group.members) {
            group.nSize = std::max(group.nSize, hit.size);
            group.nMinSize = std::min(group.nMinSize, hit.size);
        }
        // Every copy but one of the largest, held at the largest size a catalog stores.
        group.nWasted = 0;
        bool keptOne = false;
        for (const TSearchHit& hit : group.members) {
            if (!keptOne && hit.size == group.nSize)
                keptOne = true;
            else
                group.nWasted = AddSizes(group.nWasted, hit.size);
        }
    }
    // Ties go by the place of the group's first member in the list.
    std::vector<size_t> order(groups.size());
    for (size_t g = 0; g < order.size(); ++g)
        order[g] = g;
    const auto firstIndex = [&](size_t g) { return indexOf(candidates[ranges[g].first]); };
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (groups[a].nWasted != groups[b].nWasted)
            return groups[a].nWasted > groups[b].nWasted;
        if (groups[a].nSize != groups[b].nSize)
            return groups[a].nSize > groups[b].nSize;
        return firstIndex(a) < firstIndex(b);
    });
    std::vector<TDuplicateGroup> sorted;
    sorted.reserve(groups.size());
    for (const size_t g : order)
        sorted.push_back(std::move(groups[g]));
    groups.swap(sorted);
    return true;
}

class CSnapshotRecords {
public:
    explicit CSnapshotRecords(const CSearchSnapshot& snapshot) : m_records(snapshot.Records()) {}
    size_t Count() const { return m_records.size(); }
    const TItem& Item(size_t i) const { return m_records[i].item; }
    POSITION Position(size_t i) const { return m_records[i].position; }

private:
    const std::vector<CSearchSnapshot::TRecord>& m_records;
};

// The live list's records by address: no copy of a name is made.
class CListRecords {
public:
    explicit CListRecords(const CItemList& list)
    {
        m_records.reserve(static_cast<size_t>(list.GetCount()));
        for (POSITION pos = list.GetHeadPosition(); pos;) {
            const POSITION current = pos;
            m_records.emplace_back(current, &list.GetNext(pos));
        }
    }
    size_t Count() const { return m_records.size(); }
    const TItem& Item(size_t i) const { return *m_records[i].second; }
    POSITION Position(size_t i) const { return m_records[i].first; }

private:
    std::vector<std::pair<POSITION, const TItem*>> m_records;
};

}  // namespace

bool FindDuplicates(const CSearchSnapshot& snapshot, const TDuplicateQuery& query,
                    std::vector<TDuplicateGroup>& groups, const std::atomic<bool>* cancel)
{
    return Group(CSnapshotRecords(snapshot), query, groups, cancel);
}

std::vector<TDuplicateGroup> FindDuplicates(const CItemList& list, const TDuplicateQuery& query)
{
    std::vector<TDuplicateGroup> groups;
    Group(CListRecords(list), query, groups, nullptr);
    return groups;
}

QString FormatDuplicateGroup(const TDuplicateGroup& group, QString (*format)(qint64))
{
    const auto number = [format](qint64 value) { return format ? format(value) : QString::number(value); };
    const QString size = group.nMinSize == group.nSize
                             ? QStringLiteral("%1 bytes each").arg(number(group.nSize))
                             : QStringLiteral("%1 to %2 bytes").arg(number(group.nMinSize), number(group.nSize));
    return QStringLiteral("%1 files, %2, %3 bytes wasted")
        .arg(number(static_cast<qint64>(group.members.size())), size, number(group.nWasted));
}

QString FormatDuplicateSummary(const std::vector<TDuplicateGroup>& groups)
{
    qint64 wasted = 0;
    for (const TDuplicateGroup& group : groups)
        wasted = AddSizes(wasted, group.nWasted);
    return QStringLiteral("%1 %2, %3 bytes wasted")
        .arg(static_cast<qulonglong>(groups.size()))
        .arg(groups.size() == 1 ? QStringLiteral("group") : QStringLiteral("groups"))
        .arg(wasted);
}
