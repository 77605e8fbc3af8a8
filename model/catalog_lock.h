#pragma once
// The lock that every writer of a catalog file takes, and the index builder with them.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <atomic>

// The file a catalog path names, links resolved, as an absolute path: a new file's folder is
// resolved. Locking and writing through it, every spelling of one file (relative, absolute, a
// symbolic link) takes the same lock, and a save replaces the file, never the link.
QString ResolveCatalogPath(const QString& path);

// An exclusive lock on a catalog file, held from its load to its save, so that two commands
// writing one catalog never lose each other's records. It is an flock on "CATALOG.lock" beside
// the file (the catalog itself is replaced by a rename at each save, so it cannot carry the lock);
// the lock file is removed when the lock is released, on every way out. On Windows the lock is
// that file held open without sharing and deleted on close.
class CCatalogLock {
public:
    CCatalogLock() = default;
    ~CCatalogLock();
    CCatalogLock(const CCatalogLock&) = delete;
    CCatalogLock& operator=(const CCatalogLock&) = delete;

    // Waits up to 30 s for the lock (QUANDREL_CLI_LOCK_WAIT_MS overrides the wait, for tests).
    // False with "PATH: catalog file is in use" (or the reason the lock file cannot be made) in
    // *error; at once, with "Stopped while waiting for PATH.", when *stop becomes true. Give it a
    // path from ResolveCatalogPath, so that every spelling of the file takes the same lock.
    bool Acquire(const QString& catalogFile, QString* error = nullptr, const std::atomic_bool* stop = nullptr);

private:
#ifdef Q_OS_WIN
    void* m_handle = reinterpret_cast<void*>(-1);  // HANDLE; INVALID_HANDLE_VALUE while not held
#else
    int m_fd = -1;
    QByteArray m_lockPath;
#endif
};
