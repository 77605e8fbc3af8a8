#include "model/scanner.h"

#include "model/scan_ahead.h"
#include "model/totals.h"
#include "model/utf8.h"
#include "platform/dir_listing.h"
#include "platform/scan_threads.h"

#include <QFile>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

const char* const kScanErrorText = "Error while searching for files!";

namespace {

using CClock = std::chrono::steady_clock;

constexpr auto kProgressInterval = std::chrono::milliseconds(250);
constexpr qint64 kProgressCheckEvery = 256;  // records between two looks at the clock

// Trailing slashes are trimmed; a path made only of slashes is the root. A backslash is an
// ordinary character of a Linux name, so a trailing one is kept (Windows paths trim those too).
QString TrimScanPath(QString path)
{
    const bool rooted = path.startsWith(QLatin1Char('/'));
    qsizetype length = path.size();
#ifdef Q_OS_WIN
    while (length > 0 && path.at(length - 1) == QLatin1Char('\\'))
        --length;
#endif
    while (length > 0 && path.at(length - 1) == QLatin1Char('/'))
        --length;
    path.truncate(length);
    if (path.isEmpty() && rooted)
        path = QStringLiteral("/");
    return path;
}

// The file system's bytes as UTF-8. An ASCII name (the common case) is taken as it is;
// QString::fromUtf8 drops a leading byte-order mark, which in a file name is a character of the
// name.
// A "|" becomes U+00A6, as the catalog writer stores it.
CItemName DecodeEntryName(const char* name, qsizetype length)
{
    const bool bar = std::memchr(name, '|', static_cast<std::size_t>(length)) != nullptr;
    if (!bar && AsciiPrefix(name, length) == length)
        return CItemName::FromLatin1(name, length);
    QString text;
    if (length >= 3 && std::memcmp(name, "\xEF\xBB\xBF", 3) == 0)
        text = QChar(0xFEFF) + QString::fromUtf8(name + 3, length - 3);
    else
        text = QString::fromUtf8(name, length);
    if (bar)
        text.replace(QLatin1Char('|'), QChar(0x00A6));
    return text;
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
            m_progress.bytes = AddSizes(m_progress.bytes, size);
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

QString ScanErrorsText(const ScanResult& result)
{
    return QStringLiteral("%1 %2 could not be read (%3)")
        .arg(result.errors)
        .arg(result.errors == 1 ? QStringLiteral("folder or entry") : QStringLiteral("folders or entries"),
             QString::fromLocal8Bit(std::strerror(result.error)));
}

ScanResult ScanFolder(CItemList& list, QString path, qint32 level, bool recurse, POSITION after,
                      const CScanHooks& hooks)
{
    ScanResult result;
    result.last = after;
    path = TrimScanPath(std::move(path));
    if (path.isEmpty()) {
        result.unreadable = true;
        result.reason = QString::fromLocal8Bit(std::strerror(ENOENT));
        return result;
    }

    const CDirectoryLister& lister = hooks.lister ? *hooks.lister : PlatformDirectoryLister();
    CWalkErrors errors;  // outlives the walk and every walk branched off it
    const auto collectErrors = [&errors, &result] {
        result.errors = errors.count.load();
        result.error = errors.first.load();
    };
    std::unique_ptr<CDirectoryWalk> walk;
    std::vector<CScanFrame> frames;
    std::string reason;
    CWalkOptions options;
    options.hidden = hooks.hidden;
    options.stop = hooks.stop;
    options.errors = &errors;
    try {
#ifdef Q_OS_WIN
        const std::string listedPath = path.toStdString();  // the Win32 listing takes UTF-8 paths
#else
        const std::string listedPath = QFile::encodeName(path).toStdString();
#endif
        walk = lister.StartWalk(listedPath, options, &reason);
        // A second thread lists folders ahead; it has nothing to do without sub-folders.
        const bool twoThreads =
            hooks.threads == 2 || (hooks.threads == 0 && PreferredScanThreads(listedPath) > 1);
        if (walk && recurse && twoThreads)
            walk = MakeScanAheadWalk(std::move(walk), hooks.hidden, hooks.stop);
        frames.reserve(64);
    } catch (const std::bad_alloc&) {
        errors.Add(ENOMEM);
        walk.reset();
        collectErrors();
        ReportError(hooks);
        return result;
    }
    if (!walk) {
        result.unreadable = true;
        result.reason = QString::fromLocal8Bit(reason.c_str());
        return result;
    }
    auto stopped = [&hooks] { return hooks.stop && hooks.stop->load(std::memory_order_relaxed); };

    // An explicit stack instead of recursion: the depth of a tree is not bounded, the thread's
    // stack is.
    frames.push_back(CScanFrame{nullptr, 0, level});
    CProgress progress(hooks, path);
    POSITION point = after;
    CDirEntry entry;
    bool failed = false;
    for (;;) {
        bool finished = false;
        try {
            CScanFrame& frame = frames.back();
            if (stopped()) {
                result.stopped = true;
                result.last = point;
                walk.reset();
                collectErrors();
                return result;
            }
            if (!walk->NextEntry(entry)) {
                finished = true;
            } else if (!IsRecordedEntry(entry, hooks.hidden)) {
                // Names beginning with a dot are left out, whatever the listing delivers.
            } else if (!entry.isFolder || recurse) {
                // The name is made before the record is inserted, so a failure leaves no record
                // without its name; the name then moves in without allocating.
                CItemName name = DecodeEntryName(entry.name, static_cast<qsizetype>(entry.nameLength));
                const qint64 size = entry.isFolder ? 0 : entry.size;
                const POSITION pos = InsertAtPoint(
                    list, point,
                    TItem{CItemName(), entry.isFolder ? ITEM_FOLDER : ITEM_FILE, frame.level, size, entry.time});
                list.GetAt(pos).name = std::move(name);
                frame.total = AddSizes(frame.total, size);
                progress.Count(list, frames, entry.isFolder, size);
                if (entry.isFolder) {
                    const qint32 childLevel = frame.level + 1;
                    if (frames.size() == frames.capacity())  // so that the push below cannot throw
                        frames.reserve(frames.size() * 2);  // (and `frame` is not used after this)
                    bool entered = false;
                    bool enterFailed = false;
                    try {
                        entered = walk->EnterFolder(entry);
                    } catch (const std::bad_alloc&) {
                        errors.Add(ENOMEM);  // the sub-folder failed: its record stays, size 0
                        enterFailed = true;
                    }
                    if (enterFailed)
                        ReportError(hooks);
                    if (entered)
                        frames.push_back(CScanFrame{pos, 0, childLevel});
                }
            }
        } catch (const std::bad_alloc&) {
            // This folder stops here; what it recorded stays and counts.
            errors.Add(ENOMEM);
            finished = failed = true;
        }
        if (failed) {
            failed = false;
            ReportError(hooks);  // the exception is gone: the report may allocate
        }
        if (!finished)
            continue;

        const CScanFrame done = frames.back();
        frames.pop_back();
        if (frames.empty()) {
            result.total = done.total;
            result.last = point;
            result.stopped = stopped();  // a stop after the last entry still counts
            walk.reset();  // the look-ahead worker has ended: every error is in
            collectErrors();
            return result;
        }
        walk->LeaveFolder();
        list.GetAt(done.folder).size = done.total;
        frames.back().total = AddSizes(frames.back().total, done.total);
    }
}
