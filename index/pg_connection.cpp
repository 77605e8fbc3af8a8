#include "index/pg_connection.h"

QByteArray CPgResult::State() const
{
    const char* state = m_result ? PQresultErrorField(m_result.get(), PG_DIAG_SQLSTATE) : nullptr;
    return state ? QByteArray(state) : QByteArray();
}

CPgParams& CPgParams::Add(const QByteArray& value, int format)
{
    m_values.push_back(value);
    m_pointers.clear();
    for (const QByteArray& v : m_values)
        m_pointers.push_back(v.constData());
    m_lengths.push_back(int(value.size()));
    m_formats.push_back(format);
    return *this;
}

CPgParams& CPgParams::Null()
{
    Add(QByteArray(), 0);
    m_pointers.back() = nullptr;
    return *this;
}

bool CPgConnection::Open(const QString& conninfo, QString* error)
{
    Close();
    m_conn = PQconnectdb(conninfo.toUtf8().constData());
    if (!m_conn || PQstatus(m_conn) != CONNECTION_OK) {
        *error = m_conn ? Message() : QStringLiteral("out of memory");
        Close();
        return false;
    }
    // The server's notices ("there is no transaction in progress", ...) are no user's business.
    PQsetNoticeProcessor(m_conn, [](void*, const char*) {}, nullptr);
    // Names travel as UTF-8 both ways, whatever the client's locale.
    // Statements prepared by name are planned once, whatever their parameters (they read by
    // keys, where one plan fits all).
    PGresult* set = PQexec(m_conn, "SET client_encoding = 'UTF8'; SET plan_cache_mode = force_generic_plan");
    PQclear(set);
    return true;
}

void CPgConnection::Close()
{
    if (m_conn)
        PQfinish(m_conn);
    m_conn = nullptr;
    m_prepared.clear();
}

QString CPgConnection::Message() const
{
    return QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
}

CPgResult CPgConnection::Exec(const char* sql, const CPgParams& params, QString* error, bool binaryResult)
{
    m_state.clear();
    // Without parameters a text may hold several statements.
    CPgResult result(params.Count() == 0 && !binaryResult
                         ? PQexec(m_conn, sql)
                         : PQexecParams(m_conn, sql, params.Count(), nullptr, params.Values(), params.Lengths(),
                                        params.Formats(), binaryResult ? 1 : 0));
    const ExecStatusType status = result.Status();
    if (status == PGRES_FATAL_ERROR || status == PGRES_BAD_RESPONSE || status == PGRES_NONFATAL_ERROR) {
        m_state = result.State();
        const char* primary = result ? PQresultErrorField(result.Get(), PG_DIAG_MESSAGE_PRIMARY) : nullptr;
        *error = primary ? QString::fromUtf8(primary) : Message();
        return CPgResult(PQmakeEmptyPGresult(m_conn, PGRES_FATAL_ERROR));
    }
    return result;
}

CPgResult CPgConnection::ExecAfter(const std::vector<const char*>& commands, const char* sql, const CPgParams& params,
                                   QString* error, bool binaryResult)
{
    return ExecPrepared(commands, QByteArray(), sql, params, error, binaryResult);
}

CPgResult CPgConnection::ExecPrepared(const std::vector<const char*>& commands, const QByteArray& name, const char* sql,
                                      const CPgParams& params, QString* error, bool binaryResult)
{
    m_state.clear();
    if (PQenterPipelineMode(m_conn) != 1) {
        *error = Message();
        return CPgResult(PQmakeEmptyPGresult(m_conn, PGRES_FATAL_ERROR));
    }
    bool sent = true;
    for (const char* command : commands)
        sent = sent && PQsendQueryParams(m_conn, command, 0, nullptr, nullptr, nullptr, nullptr, 0) == 1;
    // The statement prepared first when this connection has not yet; its result comes just
    // before the statement's own.
    const bool prepare = !name.isEmpty() && !m_prepared.contains(name);
    if (prepare)
        sent = sent && PQsendPrepare(m_conn, name.constData(), sql, params.Count(), nullptr) == 1;
    if (name.isEmpty())
        sent = sent && PQsendQueryParams(m_conn, sql, params.Count(), nullptr, params.Values(), params.Lengths(),
                                         params.Formats(), binaryResult ? 1 : 0) == 1;
    else
        sent = sent && PQsendQueryPrepared(m_conn, name.constData(), params.Count(), params.Values(), params.Lengths(),
                                           params.Formats(), binaryResult ? 1 : 0) == 1;
    const size_t prepareResult = commands.size();  // its place among the results
    size_t place = 0;
    sent = sent && PQpipelineSync(m_conn) == 1;
    if (!sent)
        *error = Message();
    CPgResult last;
    bool failed = !sent;
    // Each statement's result is followed by a null; the sync's result ends the pipeline.
    int nulls = 0;
    while (sent) {
        CPgResult result(PQgetResult(m_conn));
        if (!result) {
            if (++nulls > 1)
                break;  // the connection went away
            continue;
        }
        nulls = 0;
        const ExecStatusType status = result.Status();
        if (status == PGRES_PIPELINE_SYNC)
            break;
        if (prepare && place++ == prepareResult && status == PGRES_COMMAND_OK)
            m_prepared.insert(name);
        if (status == PGRES_FATAL_ERROR || status == PGRES_BAD_RESPONSE || status == PGRES_NONFATAL_ERROR) {
            if (!failed) {
                m_state = result.State();
                const char* primary = PQresultErrorField(result.Get(), PG_DIAG_MESSAGE_PRIMARY);
                *error = primary ? QString::fromUtf8(primary) : Message();
            }
            failed = true;
        } else if (status == PGRES_PIPELINE_ABORTED) {
            failed = true;
        }
        last = result;
    }
    if (PQexitPipelineMode(m_conn) != 1 && !failed) {
        *error = Message();
        failed = true;
    }
    if (failed || nulls > 1) {
        if (error->isEmpty())
            *error = Message();
        return CPgResult(PQmakeEmptyPGresult(m_conn, PGRES_FATAL_ERROR));
    }
    return last;
}

bool CPgConnection::CopyBegin(const char* sql, QString* error)
{
    m_state.clear();
    CPgResult result(PQexec(m_conn, sql));
    if (result.Status() != PGRES_COPY_IN) {
        m_state = result.State();
        *error = Message();
        return false;
    }
    return true;
}

bool CPgConnection::CopyPut(const QByteArray& data, QString* error)
{
    if (PQputCopyData(m_conn, data.constData(), int(data.size())) != 1) {
        *error = Message();
        return false;
    }
    return true;
}

bool CPgConnection::CopyEnd(QString* error)
{
    if (PQputCopyEnd(m_conn, nullptr) != 1) {
        *error = Message();
        return false;
    }
    bool ok = true;
    while (PGresult* raw = PQgetResult(m_conn)) {
        CPgResult result(raw);
        if (result.Status() != PGRES_COMMAND_OK) {
            m_state = result.State();
            *error = Message();
            ok = false;
        }
    }
    return ok;
}

std::optional<bool> ConninfoHasPassword(const QString& conninfo, QString* error)
{
    char* message = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.toUtf8().constData(), &message);
    if (!options) {
        *error = message ? QString::fromUtf8(message).trimmed() : QStringLiteral("out of memory");
        PQfreemem(message);
        return std::nullopt;
    }
    bool has = false;
    for (PQconninfoOption* option = options; option->keyword; ++option) {
        if (qstrcmp(option->keyword, "password") == 0 && option->val && *option->val)
            has = true;
    }
    PQconninfoFree(options);
    return has;
}
