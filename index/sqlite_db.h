#pragma once
// Thin owners of an SQLite connection and statement: closed on every way out, errors as text.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <sqlite3.h>

#include <utility>

class CSqliteDb {
public:
    CSqliteDb() = default;
    ~CSqliteDb() { Close(); }
    CSqliteDb(const CSqliteDb&) = delete;
    CSqliteDb& operator=(const CSqliteDb&) = delete;
    CSqliteDb(CSqliteDb&& other) noexcept : m_db(std::exchange(other.m_db, nullptr)) {}

    // flags: SQLITE_OPEN_READONLY or SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE.
    bool Open(const QString& path, int flags, QString* error);
    void Close();
    sqlite3* Handle() const { return m_db; }
    // Runs statements without results; false with SQLite's message in *error.
    bool Exec(const char* sql, QString* error);
    QString Message() const;

private:
    sqlite3* m_db = nullptr;
};

class CSqliteStatement {
public:
    CSqliteStatement() = default;
    ~CSqliteStatement() { sqlite3_finalize(m_stmt); }
    CSqliteStatement(const CSqliteStatement&) = delete;
    CSqliteStatement& operator=(const CSqliteStatement&) = delete;

    bool Prepare(const CSqliteDb& db, const char* sql, QString* error);
    sqlite3_stmt* Get() const { return m_stmt; }
    void Reset()
    {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    void Bind(int index, qint64 value) { sqlite3_bind_int64(m_stmt, index, value); }
    // The bytes are not copied: they must stay in place until the next Reset.
    void BindText(int index, const QByteArray& utf8) { sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_STATIC); }
    void BindBlob(int index, const void* data, int size) { sqlite3_bind_blob(m_stmt, index, data, size, SQLITE_STATIC); }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step() { return sqlite3_step(m_stmt); }
    qint64 Int(int column) const { return sqlite3_column_int64(m_stmt, column); }

private:
    sqlite3_stmt* m_stmt = nullptr;
};
