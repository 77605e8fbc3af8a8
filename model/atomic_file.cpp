#include "model/atomic_file.h"

#include "platform/system_error.h"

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

}  // namespace

namespace {

// What failed, in the system's words: QSaveFile reports a failed write as "Unknown error", so the
// system's code of the failing call (saved by the caller right after it) comes first.
QString FailureReason(const QSaveFile& file, int savedCode)
{
    if (savedCode != 0)
        return SystemErrorText(savedCode);
    return file.errorString();
}

}  // namespace

bool CAtomicFileWriter::Open(QString* error)
{
    ClearSystemError();
    if (m_file.open(QIODevice::WriteOnly))
        return true;
    const int saved = LastSystemError();
    if (error)
        *error = FailureReason(m_file, saved);
    return false;
}

void CAtomicFileWriter::Write(const char* data, qsizetype size)
{
    if (m_failed)
        return;
    ClearSystemError();
    if (m_file.write(data, size) != size) {
        const int saved = LastSystemError();
        m_failed = true;
        m_error = FailureReason(m_file, saved);
    }
}

bool CAtomicFileWriter::Commit(QString* error)
{
    // QSaveFile::commit() ignores a failure of the last flush (a small file is written only
    // then), so flush and sync here, where a failure can still be seen.
    ClearSystemError();
    if (!m_failed && !m_file.flush()) {
        const int saved = LastSystemError();
        m_failed = true;
        m_error = FailureReason(m_file, saved);
    }
    if (!m_failed && !SyncToDisk(m_file, &m_error))
        m_failed = true;
    ClearSystemError();
    if (!m_failed && m_file.commit())
        return true;
    const int saved = LastSystemError();
    // An uncommitted QSaveFile discards its temporary file; the target stays as it was.
    if (error)
        *error = m_failed ? m_error : FailureReason(m_file, saved);
    return false;
}
