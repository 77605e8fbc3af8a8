#include "model/catalog_lock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

void SetError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// How long Acquire waits: 30 s, or QUANDREL_CLI_LOCK_WAIT_MS.
int LockWaitMs()
{
    bool ok = false;
    const int configured = qEnvironmentVariableIntValue("QUANDREL_CLI_LOCK_WAIT_MS", &ok);
    return ok && configured >= 0 ? configured : 30000;
}

constexpr int kPollMs = 50;

// One poll's wait for the lock's holder: false, with the reason in *error, once `waitMs` have
// passed or *stop became true.
bool WaitForHolder(const QString& catalogFile, int waited, int waitMs, const std::atomic_bool* stop, QString* error)
{
    if (waited >= waitMs) {
        SetError(error, QStringLiteral("%1: catalog file is in use").arg(catalogFile));
        return false;
    }
    if (stop && stop->load()) {
        SetError(error, QStringLiteral("Stopped while waiting for %1.").arg(catalogFile));
        return false;
    }
    QThread::msleep(kPollMs);
    return true;
}

}  // namespace

QString ResolveCatalogPath(const QString& path)
{
    const QFileInfo info(path);
    const QString resolved = info.canonicalFilePath();
    if (!resolved.isEmpty())
        return resolved;
    if (info.isSymLink())
        return path;  // a link to nothing: written through as given
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? path : QDir(folder).filePath(info.fileName());
}

#ifdef Q_OS_WIN
// Windows: "CATALOG.lock" opened without sharing and deleted on close. An open by another
// command fails with a sharing violation while the file is held, which is the lock; the system
// removes the file when the last handle closes, on every way out.
CCatalogLock::~CCatalogLock()
{
    if (m_handle != INVALID_HANDLE_VALUE)
        ::CloseHandle(m_handle);
}

bool CCatalogLock::Acquire(const QString& catalogFile, QString* error, const std::atomic_bool* stop)
{
    const QString lockPath = catalogFile + QStringLiteral(".lock");
    const std::wstring wide = lockPath.toStdWString();
    const int waitMs = LockWaitMs();
    for (int waited = 0;; waited += kPollMs) {
        const HANDLE handle = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            m_handle = handle;
            return true;
        }
        const DWORD code = ::GetLastError();
        if (code != ERROR_SHARING_VIOLATION && code != ERROR_ACCESS_DENIED) {
            SetError(error, QStringLiteral("cannot lock %1: %2").arg(catalogFile, qt_error_string(static_cast<int>(code))));
            return false;
        }
        if (!WaitForHolder(catalogFile, waited, waitMs, stop, error))
            return false;
    }
}
#else
CCatalogLock::~CCatalogLock()
{
    if (m_fd < 0)
        return;
    // Removed while still locked: a command waiting on this file finds it gone and makes a new one.
    ::unlink(m_lockPath.constData());
    ::close(m_fd);
}

bool CCatalogLock::Acquire(const QString& catalogFile, QString* error, const std::atomic_bool* stop)
{
    m_lockPath = QFile::encodeName(catalogFile) + ".lock";
    const int waitMs = LockWaitMs();
    for (int waited = 0;; waited += kPollMs) {
        const int fd = ::open(m_lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) {
            SetError(error, QStringLiteral("cannot lock %1: %2")
                           .arg(catalogFile, QString::fromLocal8Bit(std::strerror(errno))));
            return false;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // The holder before us may have removed the file after we opened it: the lock
            // counts only on the file that is still there.
            struct stat held, current;
            if (::fstat(fd, &held) == 0 && ::stat(m_lockPath.constData(), &current) == 0 &&
                held.st_dev == current.st_dev && held.st_ino == current.st_ino) {
                m_fd = fd;
                return true;
            }
            ::close(fd);
            continue;
        }
        ::close(fd);
        if (!WaitForHolder(catalogFile, waited, waitMs, stop, error))
            return false;
    }
}
#endif

