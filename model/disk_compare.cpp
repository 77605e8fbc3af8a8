#include "model/disk_compare.h"

#include "model/totals.h"
#include "platform/textformat.h"

#include <QHash>

namespace {

// One side of the comparison: its records in pre-order and, for each, the index just after its
// run, so that a folder's direct children are found by hopping from run to run.
class CSide {
public:
    explicit CSide(int nExpected) { m_records.reserve(static_cast<size_t>(nExpected)); }
    void Add(const TItem& item) { m_records.push_back(TRecord{&item, 0}); }
    // Call once every record is in.
    void Close()
    {
        std::vector<int> open;
        const int count = Count();
        for (int i = 0; i < count; ++i) {
            const qint32 level = m_records[i].item->level;
            while (!open.empty() && m_records[open.back()].item->level >= level) {
                m_records[open.back()].end = i;
                open.pop_back();
            }
            open.push_back(i);
        }
        for (const int i : open)
            m_records[i].end = count;
    }
    int Count() const { return static_cast<int>(m_records.size()); }
    const TItem& Item(int i) const { return *m_records[i].item; }
    // Direct children of record `parent`, or of the disk root when it is -1.
    void Children(int parent, std::vector<int>& children) const
    {
        children.clear();
        const int end = parent < 0 ? Count() : m_records[parent].end;
        for (int i = parent + 1; i < end; i = m_records[i].end)
            children.push_back(i);
    }

private:
    struct TRecord {
        const TItem* item;
        int end;  // the index just after the record's run
    };
    std::vector<TRecord> m_records;
};

// A pair of entries at the same path: -1 on the side that lacks it.
struct TPair {
    int nOld;
    int nNew;
};

// The entries of a folder on both sides, paired by name: the catalog's entries in order (paired
// or not), then the scan's entries that have no partner.
void PairChildren(const CSide& oldSide, const std::vector<int>& oldChildren, const CSide& newSide,
                  const std::vector<int>& newChildren, std::vector<TPair>& pairs)
{
    pairs.clear();
    // Both sides list a folder in the same order when little has changed: pair them as they come
    // while the names agree, and look the rest up by name.
    size_t same = 0;
    while (same < oldChildren.size() && same < newChildren.size() &&
           oldSide.Item(oldChildren[same]).name == newSide.Item(newChildren[same]).name) {
        pairs.push_back(TPair{oldChildren[same], newChildren[same]});
        ++same;
    }
    if (same == oldChildren.size() && same == newChildren.size())
        return;
    // Several entries of one name (only a hand-edited catalog has them) pair up in order.
    QMultiHash<QString, size_t> newByName;
    for (size_t k = newChildren.size(); k-- > same;)
        newByName.insert(newSide.Item(newChildren[k]).name, k);
    std::vector<bool> taken(newChildren.size(), false);
    for (size_t k = same; k < oldChildren.size(); ++k) {
        int partner = -1;
        const QString& name = oldSide.Item(oldChildren[k]).name;
        for (auto it = newByName.find(name); it != newByName.end() && it.key() == name; ++it) {
            if (!taken[it.value()]) {
                taken[it.value()] = true;
                partner = newChildren[it.value()];
                break;
            }
        }
        pairs.push_back(TPair{oldChildren[k], partner});
    }
    for (size_t k = same; k < newChildren.size(); ++k) {
        if (!taken[k])
            pairs.push_back(TPair{-1, newChildren[k]});
    }
}

const char* KindText(qint32 kind)
{
    return kind == ITEM_FOLDER ? "folder" : kind == ITEM_FILE ? "file" : "other";
}

// A time as the lists show it; with the fraction of its second when that alone tells it from the
// other time.
QString TimeText(qint64 time, qint64 other)
{
    const QString text = FormatFileTime(time);
    if (time == other || text != FormatFileTime(other) || time < 0)
        return text;
    return text + QStringLiteral(".%1").arg(time % 10000000, 7, 10, QLatin1Char('0'));
}

}  // namespace

TDiskComparison CompareDisk(const CItemList& list, POSITION disk, const CItemList& scanned)
{
    CSide oldSide(scanned.GetCount());  // about as many, when little has changed
    CSide newSide(scanned.GetCount());
    const qint32 diskLevel = list.GetAt(disk).level;
    for (POSITION pos = list.Next(disk); pos;) {
        const TItem& item = list.GetNext(pos);
        if (item.level <= diskLevel)
            break;
        oldSide.Add(item);
    }
    for (POSITION pos = scanned.GetHeadPosition(); pos;)
        newSide.Add(scanned.GetNext(pos));
    oldSide.Close();
    newSide.Close();

    TDiskComparison result;
    // An explicit stack of the folders being compared (the depth of a tree is not bounded):
    // each with its pairs and the next one to take.
    struct TFrame {
        std::vector<TPair> pairs;
        size_t next = 0;
        const CItemName* name = nullptr;  // the folder's own name; none at the disk root
    };
    std::vector<TFrame> frames(1);
    std::vector<int> oldChildren;
    std::vector<int> newChildren;
    oldSide.Children(-1, oldChildren);
    newSide.Children(-1, newChildren);
    PairChildren(oldSide, oldChildren, newSide, newChildren, frames.back().pairs);

    const auto pathOf = [&frames](const TItem& item) {
        QString path;
        for (const TFrame& frame : frames) {
            if (frame.name) {
                path += *frame.name;
                path += QLatin1Char('/');
            }
        }
        path += item.name;
        if (item.kind == ITEM_FOLDER)
            path += QLatin1Char('/');
        return path;
    };
    const auto report = [&](int change, const TItem* oldItem, const TItem* newItem) {
        TDiskDifference difference;
        difference.nChange = change;
        difference.path = pathOf(newItem ? *newItem : *oldItem);
        if (oldItem)
            difference.oldItem = *oldItem;
        if (newItem)
            difference.newItem = *newItem;
        result.differences.push_back(std::move(difference));
    };

    while (!frames.empty()) {
        TFrame& frame = frames.back();
        if (frame.next == frame.pairs.size()) {
            frames.pop_back();
            continue;
        }
        const TPair pair = frame.pairs[frame.next++];
        if (pair.nNew < 0) {
            ++result.nRemoved;
            report(DISK_CHANGE_REMOVED, &oldSide.Item(pair.nOld), nullptr);
            continue;
        }
        if (pair.nOld < 0) {
            ++result.nAdded;
            report(DISK_CHANGE_ADDED, nullptr, &newSide.Item(pair.nNew));
            continue;
        }
        const TItem& oldItem = oldSide.Item(pair.nOld);
        const TItem& newItem = newSide.Item(pair.nNew);
        const bool kindChanged = oldItem.kind != newItem.kind;
        const bool changed = kindChanged || oldItem.time != newItem.time ||
                             (newItem.kind != ITEM_FOLDER && oldItem.size != newItem.size);
        if (changed) {
            ++result.nChanged;
            report(DISK_CHANGE_CHANGED, &oldItem, &newItem);
        } else {
            ++result.nUnchanged;
        }
        if (kindChanged)
            continue;
        oldSide.Children(pair.nOld, oldChildren);
        newSide.Children(pair.nNew, newChildren);
        if (oldChildren.empty() && newChildren.empty())
            continue;
        TFrame child;
        child.name = &newItem.name;
        PairChildren(oldSide, oldChildren, newSide, newChildren, child.pairs);
        frames.push_back(std::move(child));  // `frame` is not used after this
    }
    return result;
}

QString FormatComparisonSummary(const TDiskComparison& comparison)
{
    return QStringLiteral("%1 added, %2 removed, %3 changed")
        .arg(comparison.nAdded)
        .arg(comparison.nRemoved)
        .arg(comparison.nChanged);
}

QString FormatDifference(const TDiskDifference& difference)
{
    switch (difference.nChange) {
    case DISK_CHANGE_ADDED:
        return QStringLiteral("+ ") + difference.path;
    case DISK_CHANGE_REMOVED:
        return QStringLiteral("- ") + difference.path;
    default:
        break;
    }
    const TItem& a = difference.oldItem;
    const TItem& b = difference.newItem;
    QStringList what;
    if (a.kind != b.kind)
        what << QStringLiteral("kind %1 -> %2").arg(QLatin1String(KindText(a.kind)), QLatin1String(KindText(b.kind)));
    if (a.kind == b.kind && a.kind != ITEM_FOLDER && a.size != b.size)
        what << QStringLiteral("size %1 -> %2").arg(a.size).arg(b.size);
    if (a.time != b.time)
        what << QStringLiteral("time %1 -> %2").arg(TimeText(a.time, b.time), TimeText(b.time, a.time));
    return QStringLiteral("~ ") + difference.path + QStringLiteral(" (") + what.join(QStringLiteral(", ")) +
           QLatin1Char(')');
}

void ReplaceDiskRun(CItemList& list, POSITION catalog, POSITION disk, CItemList& scanned, qint64 total)
{
    TItem diskRecord = list.GetAt(disk);
    for (POSITION pos = list.Next(disk); pos && list.GetAt(pos).level > diskRecord.level;) {
        const POSITION next = list.Next(pos);
        list.RemoveAt(pos);
        pos = next;
    }
    list.SpliceAfter(disk, scanned);

    const qint64 oldTotal = diskRecord.size;
    diskRecord.size = total;
    list.SetAt(disk, diskRecord);
    if (catalog) {
        TItem catalogRecord = list.GetAt(catalog);
        // Held at the largest size a catalog file stores, like every total.
        const qint64 old = oldTotal < 0 ? 0 : oldTotal;
        const qint64 rest = catalogRecord.size > old ? catalogRecord.size - old : 0;
        catalogRecord.size = AddSizes(rest, total);
        list.SetAt(catalog, catalogRecord);
    }
}

bool DiskHoldsHiddenNames(const CItemList& list, POSITION disk)
{
    const qint32 diskLevel = list.GetAt(disk).level;
    for (POSITION pos = list.Next(disk); pos; pos = list.Next(pos)) {
        const TItem& item = list.GetAt(pos);
        if (item.level <= diskLevel)
            return false;
        const CItemName& name = item.name;
        if (name.size() > 0 && (name.IsLatin1() ? name.Latin1Data()[0] == '.' : name.Utf16Data()[0] == u'.'))
            return true;
    }
    return false;
}

int FindDiskByName(const CItemList& list, const QString& catalogName, const QString& diskName, POSITION& catalog,
                   POSITION& disk)
{
    catalog = nullptr;
    disk = nullptr;
    int found = 0;
    POSITION currentCatalog = nullptr;
    bool inScope = false;
    bool scopeSeen = false;  // with a catalog name, only the first catalog of that name counts
    for (POSITION pos = list.GetHeadPosition(); pos; pos = list.Next(pos)) {
        const TItem& item = list.GetAt(pos);
        if (item.level == 0) {
            currentCatalog = pos;
            if (catalogName.isEmpty()) {
                inScope = true;
            } else {
                inScope = !scopeSeen && item.name == catalogName;
                scopeSeen = scopeSeen || inScope;
            }
        } else if (item.level == 1 && inScope && currentCatalog && item.name == diskName) {
            if (++found == 1) {
                catalog = currentCatalog;
                disk = pos;
            }
        }
    }
    if (found != 1) {
        catalog = nullptr;
        disk = nullptr;
    }
    return found;
}
