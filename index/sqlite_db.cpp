/*
 * Opens and closes an SQLite connection, runs plain statements and prepares others on it,
 * reporting failures as SQLite's message text.
 */
#include "index/sqlite_db.h"

#include <QFile>

bool CSqliteDb::Open(const QString& path, int flags, QString* error)
{
    Close();
    const QByteArray utf8 = path.toUtf8();
    // NOMUTEX: one connection must not be used by two threads at once.
    if (sqlite3_open_v2(utf8.constData(), &m_db, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        if (error)
            *error = m_db ? Message() : QStringLiteral("out of memory");
        Close();
        return false;
    }
    sqlite3_extended_result_codes(m_db, 1);
    return true;
}

void CSqliteDb::Close()
{
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
}

bool CSqliteDb::Exec(const char* sql, QString* error)
{
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    if (error)
        *error = Message();
    return false;
}

QString CSqliteDb::Message() const
{
    return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString();
}

bool CSqliteStatement::Prepare(const CSqliteDb& db, const char* sql, QString* error)
{
    // Preparing again replaces the earlier statement.
    sqlite3_finalize(m_stmt);
    m_stmt = nullptr;
    if (sqlite3_prepare_v3(db.Handle(), sql, -1, SQLITE_PREPARE_PERSISTENT, &m_stmt, nullptr) == SQLITE_OK)
        return true;
    if (error)
        *error = db.Message();
    return false;
}
