#include "model/atomic_file.h"

#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// False with the reason in *error when the data cannot be brought to the disk.
bool SyncToDisk(QSaveFile& file, QString* error)
{
#ifdef Q_OS_UNIX
    if (::fsync(file.handle()) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
#else
    Q_UNUSED(file);
    Q_UNUSED(error);
#endif
    return true;
}

// What failed, in the system's words: QSaveFile reports a failed write as "Unknown error", so the
// errno of the failing call (saved by the caller right after it) comes first.
QString FailureReason(const QSaveFile& file, int savedErrno)
{
    if (savedErrno != 0)
        return QString::fromLocal8Bit(std::strerror(savedErrno));
    return file.errorString();
}

}  // namespace

bool CAtomicFileWriter::Open(QString* error)
{
    errno = 0;
    if (m_file.open(QIODevice::WriteOnly))
        return true;
    const int saved = errno;
    if (error)
        *error = FailureReason(m_file, saved);
    return false;
}

void CAtomicFileWriter::Write(const char* data, qsizetype size)
{
    if (m_failed)
        return;
    errno = 0;
    if (m_file.write(data, size) != size) {
        const int saved = errno;
        m_failed = true;
        m_error = FailureReason(m_file, saved);
    }
}

bool CAtomicFileWriter::Commit(QString* error)
{
    // QSaveFile::commit() ignores a failure of the last flush (a small file is written only
    // then), so flush and sync here, where a failure can still be seen.
    errno = 0;
    if (!m_failed && !m_file.flush()) {
        const int saved = errno;
        m_failed = true;
        m_error = FailureReason(m_file, saved);
    }
    if (!m_failed && !SyncToDisk(m_file, &m_error))
        m_failed = true;
    errno = 0;
    if (!m_failed && m_file.commit())
        return true;
    const int saved = errno;
    // An uncommitted QSaveFile discards its temporary file; the target stays as it was.
    if (error)
        *error = m_failed ? m_error : FailureReason(m_file, saved);
    return false;
}
