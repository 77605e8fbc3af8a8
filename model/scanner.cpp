#include "model/scanner.h"

#include "platform/dir_listing.h"

#include <QFile>

#include <chrono>
#include <memory>
#include <new>
#include <utility>
#include <vector>

const char* const kScanErrorText = "Error while searching for files!";

namespace {

using CClock = std::chrono::steady_clock;

constexpr auto kProgressInterval = std::chrono::milliseconds(250);
constexpr qint64 kProgressCheckEvery = 256;  // records between two looks at the clock

// Trailing backslashes first, then trailing slashes; a path made only of slashes is the root.
QString TrimScanPath(QString path)
{
    const bool rooted = path.startsWith(QLatin1Char('/'));
    qsizetype length = path.size();
    while (length > 0 && path.at(length - 1) == QLatin1Char('\\'))
        --length;
    while (length > 0 && path.at(length - 1) == QLatin1Char('/'))
        --length;
    path.truncate(length);
    if (path.isEmpty() && rooted)
        path = QStringLiteral("/");
    return path;
}

// One folder being recorded: the root of the scan, or a sub-folder whose record is `folder`.
struct CScanFrame {
    POSITION folder;
    qint64 total;
    qint32 level;
};

class CProgress {
public:
    CProgress(const CScanHooks& hooks, const QString& root) : m_hooks(hooks), m_root(root) {}

    void Count(const CItemList& list, const std::vector<CScanFrame>& frames, bool folder, qint64 size)
    {
        if (folder) {
            ++m_progress.folders;
        } else {
            ++m_progress.files;
            m_progress.bytes += size;
        }
        if (!m_hooks.onProgress || ++m_nSinceCheck < kProgressCheckEvery)
            return;
        m_nSinceCheck = 0;
        const CClock::time_point now = CClock::now();
        if (now - m_last < kProgressInterval)
            return;
        m_last = now;
        QString current = m_root;
        for (std::size_t i = 1; i < frames.size(); ++i) {
            if (!current.endsWith(QLatin1Char('/')))
                current += QLatin1Char('/');
            current += list.GetAt(frames[i].folder).name;
        }
        m_progress.currentFolder = std::move(current);
        m_hooks.onProgress(m_progress);
    }

private:
    const CScanHooks& m_hooks;
    const QString& m_root;
    CScanProgress m_progress;
    qint64 m_nSinceCheck = 0;
    CClock::time_point m_last = CClock::now();
};

void ReportError(const CScanHooks& hooks)
{
    if (hooks.onError)
        hooks.onError();
}

}  // namespace

ScanResult ScanFolder(CItemList& list, QString path, qint32 level, bool recurse, POSITION after,
                      const CScanHooks& hooks)
{
    ScanResult result{0, after};
    path = TrimScanPath(std::move(path));
    if (path.isEmpty())
        return result;

    const CDirectoryLister& lister = hooks.lister ? *hooks.lister : PlatformDirectoryLister();
    std::unique_ptr<CDirectoryWalk> walk;
    std::vector<CScanFrame> frames;
    try {
#ifdef Q_OS_WIN
        walk = lister.StartWalk(path.toStdString());  // the Win32 listing takes UTF-8 paths
#else
        walk = lister.StartWalk(QFile::encodeName(path).toStdString());
#endif
        frames.reserve(64);
    } catch (const std::bad_alloc&) {
        ReportError(hooks);
        return result;
    }
    if (!walk)
        return result;

    // An explicit stack instead of recursion: the depth of a tree is not bounded, the thread's
    // stack is.
    frames.push_back(CScanFrame{nullptr, 0, level});
    CProgress progress(hooks, path);
    POSITION point = after;
    CDirEntry entry;
    for (;;) {
        bool finished = false;
        try {
            CScanFrame& frame = frames.back();
            if (!walk->NextEntry(entry)) {
                finished = true;
            } else if (entry.nameLength == 0 || entry.name[0] == '.') {
                // Names beginning with a dot are left out, whatever the listing delivers.
            } else if (!entry.isFolder || recurse) {
                // The name is made before the record is inserted, so a failure leaves no record
                // without its name; the name then moves in without allocating.
                QString name = QString::fromUtf8(entry.name, static_cast<qsizetype>(entry.nameLength));
                const qint64 size = entry.isFolder ? 0 : entry.size;
                const POSITION pos = InsertAtPoint(
                    list, point,
                    TItem{QString(), entry.isFolder ? ITEM_FOLDER : ITEM_FILE, frame.level, size, entry.time});
                list.GetAt(pos).name = std::move(name);
                frame.total += size;
                progress.Count(list, frames, entry.isFolder, size);
                if (entry.isFolder) {
                    const qint32 childLevel = frame.level + 1;
                    if (frames.size() == frames.capacity())  // so that the push below cannot throw
                        frames.reserve(frames.size() * 2);  // (and `frame` is not used after this)
                    bool entered = false;
                    try {
                        entered = walk->EnterFolder(entry);
                    } catch (const std::bad_alloc&) {
                        ReportError(hooks);  // the sub-folder failed: its record stays, size 0
                    }
                    if (entered)
                        frames.push_back(CScanFrame{pos, 0, childLevel});
                }
            }
        } catch (const std::bad_alloc&) {
            // This folder stops here; what it recorded stays and counts.
            ReportError(hooks);
            finished = true;
        }
        if (!finished)
            continue;

        const CScanFrame done = frames.back();
        frames.pop_back();
        if (frames.empty()) {
            result.total = done.total;
            result.last = point;
            return result;
        }
        walk->LeaveFolder();
        list.GetAt(done.folder).size = done.total;
        frames.back().total += done.total;
    }
}
