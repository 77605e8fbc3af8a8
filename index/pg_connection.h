#pragma once
// Small RAII wrappers around libpq: a connection, a result, and statements with parameters only
// (no value is ever put into SQL text).

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QVector>

#include <libpq-fe.h>

#include <memory>
#include <optional>
#include <vector>

// One result; frees itself.
class CPgResult {
public:
    CPgResult() = default;
    explicit CPgResult(PGresult* result) : m_result(result, &PQclear) {}
    PGresult* Get() const { return m_result.get(); }
    explicit operator bool() const { return m_result != nullptr; }
    ExecStatusType Status() const { return m_result ? PQresultStatus(m_result.get()) : PGRES_FATAL_ERROR; }
    int Rows() const { return PQntuples(m_result.get()); }
    bool IsNull(int row, int column) const { return PQgetisnull(m_result.get(), row, column) != 0; }
    QByteArray Bytes(int row, int column) const
    {
        return QByteArray(PQgetvalue(m_result.get(), row, column), PQgetlength(m_result.get(), row, column));
    }
    QString Text(int row, int column) const { return QString::fromUtf8(Bytes(row, column)); }
    qint64 Int(int row, int column) const { return QByteArray(PQgetvalue(m_result.get(), row, column)).toLongLong(); }
    // The five-character SQLSTATE of a failed statement, or empty.
    QByteArray State() const;

private:
    std::shared_ptr<PGresult> m_result;
};

// A statement's parameters, as text (or binary bytes for a bytea).
class CPgParams {
public:
    CPgParams& Text(const QString& value) { return Add(value.toUtf8(), 0); }
    CPgParams& Text(const QByteArray& utf8) { return Add(utf8, 0); }
    CPgParams& Int(qint64 value) { return Add(QByteArray::number(value), 0); }
    CPgParams& Binary(const QByteArray& bytes) { return Add(bytes, 1); }
    CPgParams& Null();

    int Count() const { return int(m_values.size()); }
    const char* const* Values() const { return m_pointers.constData(); }
    const int* Lengths() const { return m_lengths.constData(); }
    const int* Formats() const { return m_formats.constData(); }

private:
    CPgParams& Add(const QByteArray& value, int format);
    QVector<QByteArray> m_values;
    QVector<const char*> m_pointers;
    QVector<int> m_lengths;
    QVector<int> m_formats;
};

// One statement of a pipeline: prepared under `name` (once per connection) unless it is empty.
struct TPgStatement {
    QByteArray name;
    QByteArray sql;
    CPgParams params;
    bool binaryResult = false;
};

class CPgConnection {
public:
    CPgConnection() = default;
    CPgConnection(const CPgConnection&) = delete;
    CPgConnection& operator=(const CPgConnection&) = delete;
    ~CPgConnection() { Close(); }

    // Connects with a libpq connection string or URI; false with libpq's reason.
    bool Open(const QString& conninfo, QString* error);
    void Close();
    PGconn* Get() const { return m_conn; }

    // Runs a statement; a failure leaves its reason in *error and the SQLSTATE in State().
    // `binaryResult` asks for the columns in binary (for a bytea read whole).
    CPgResult Exec(const char* sql, const CPgParams& params, QString* error, bool binaryResult = false);
    CPgResult Exec(const char* sql, QString* error) { return Exec(sql, CPgParams(), error); }
    bool Command(const char* sql, QString* error) { return Exec(sql, error).Status() != PGRES_FATAL_ERROR; }
    bool Command(const char* sql, const CPgParams& params, QString* error)
    {
        return Exec(sql, params, error).Status() != PGRES_FATAL_ERROR;
    }
    // Runs the statements in one round trip; *results holds each one's result. False at the
    // first failure (the rest are skipped), with its reason.
    bool Pipeline(const std::vector<TPgStatement>& statements, std::vector<CPgResult>* results, QString* error);
    // The SQLSTATE of the last failed statement ("42501": permission denied), else empty.
    const QByteArray& State() const { return m_state; }
    bool PermissionDenied() const { return m_state == "42501"; }

    // COPY ... FROM STDIN: begins with `sql`, then Put rows of COPY text, then End.
    bool CopyBegin(const char* sql, QString* error);
    bool CopyPut(const QByteArray& data, QString* error);
    bool CopyEnd(QString* error);

private:
    QString Message() const;
    PGconn* m_conn = nullptr;
    QByteArray m_state;
    QSet<QByteArray> m_prepared;  // names of the statements prepared on this connection
};

// Whether a connection string or URI holds a password (which belongs in ~/.pgpass, the service
// file or PGPASSWORD); none when it does not parse (*error then says why).
std::optional<bool> ConninfoHasPassword(const QString& conninfo, QString* error);
