/*
 * Wraps libpq for the index's PostgreSQL side. CPgResult holds one PGresult and its SQLSTATE, and
 * CPgParams keeps parameters as the parallel value, length and format arrays that libpq takes.
 * CPgConnection runs single statements through Exec and batches through Pipeline, where named
 * statements are prepared the first time this session uses them. It also streams COPY data, which
 * must go CopyBegin, then any number of CopyPut, then CopyEnd. m_state keeps the SQLSTATE of the
 * last failure, and m_prepared keeps the names this session has prepared; Close clears both.
 */
#include "index/pg_connection.h"

QByteArray CPgResult::State() const
{
    // An empty array when there is no result or the result carries no SQLSTATE.
    const char* state = m_result ? PQresultErrorField(m_result.get(), PG_DIAG_SQLSTATE) : nullptr;
    return state ? QByteArray(state) : QByteArray();
}

CPgParams& CPgParams::Add(const QByteArray& value, int format)
{
    // The pointer array is rebuilt from m_values after each push_back, because the vector may have
    // moved its QByteArrays to new storage.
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
    // A NULL pointer value is what libpq sends as SQL NULL, with length and format ignored.
    Add(QByteArray(), 0);
    m_pointers.back() = nullptr;
    return *this;
}

bool CPgConnection::Open(const QString& conninfo, QString* error)
{
    // Opening again drops the old session first, and with it the prepared names that belonged to
    // it.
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
    // The result of the SET is discarded, so a failure here does not fail Open.
    PQclear(set);
    return true;
}

void CPgConnection::Close()
{
    // Prepared statements live in the server session, so the names are forgotten whenever the
    // connection closes.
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
    // The text path (PQexec) is taken only without parameters and without binary results.
    // Everything else goes through PQexecParams, which runs exactly one statement.
    m_state.clear();
    // Without parameters a text may hold several statements.
    CPgResult result(params.Count() == 0 && !binaryResult
                         ? PQexec(m_conn, sql)
                         : PQexecParams(m_conn, sql, params.Count(), nullptr, params.Values(), params.Lengths(),
                                        params.Formats(), binaryResult ? 1 : 0));
    const ExecStatusType status = result.Status();
    // On failure the caller gets an empty PGRES_FATAL_ERROR result rather than the server's. The
    // detail survives only in *error and in m_state (SQLSTATE).
    if (status == PGRES_FATAL_ERROR || status == PGRES_BAD_RESPONSE || status == PGRES_NONFATAL_ERROR) {
        m_state = result.State();
        const char* primary = result ? PQresultErrorField(result.Get(), PG_DIAG_MESSAGE_PRIMARY) : nullptr;
        *error = primary ? QString::fromUtf8(primary) : Message();
        return CPgResult(PQmakeEmptyPGresult(m_conn, PGRES_FATAL_ERROR));
    }
    return result;
}

bool CPgConnection::Pipeline(const std::vector<TPgStatement>& statements, std::vector<CPgResult>* results, QString* error)
{
    m_state.clear();
    results->clear();
    // Statements are sent first, then one sync, and then the results are read in order.
    if (PQenterPipelineMode(m_conn) != 1) {
        *error = Message();
        return false;
    }
    // What each result answers: a statement (its place), or the preparing of a name (-1).
    std::vector<int> answers;
    // Names prepared earlier in this batch. A name used twice is prepared only once before it is
    // confirmed.
    QSet<QByteArray> preparing;
    bool sent = true;
    for (size_t i = 0; i < statements.size() && sent; ++i) {
        const TPgStatement& s = statements[i];
        const CPgParams& p = s.params;
        if (s.name.isEmpty()) {
            sent = PQsendQueryParams(m_conn, s.sql.constData(), p.Count(), nullptr, p.Values(), p.Lengths(), p.Formats(),
                                     s.binaryResult ? 1 : 0) == 1;
        } else {
            // Prepared first when this connection has not yet.
            if (!m_prepared.contains(s.name) && !preparing.contains(s.name)) {
                sent = PQsendPrepare(m_conn, s.name.constData(), s.sql.constData(), p.Count(), nullptr) == 1;
                preparing.insert(s.name);
                // A prepare's answer is coded as -1 - i and precedes statement i's own answer. For
                // [named "q", unnamed], answers holds [-1, 0, 1].
                answers.push_back(-1 - int(i));
            }
            sent = sent && PQsendQueryPrepared(m_conn, s.name.constData(), p.Count(), p.Values(), p.Lengths(),
                                               p.Formats(), s.binaryResult ? 1 : 0) == 1;
        }
        answers.push_back(int(i));
    }
    // Nothing is read if sending failed, so `results` stays as default entries.
    sent = sent && PQpipelineSync(m_conn) == 1;
    if (!sent)
        *error = Message();
    bool failed = !sent;
    results->resize(statements.size());
    // Each answer is followed by a null; the sync's result ends the pipeline.
    size_t answer = 0;
    int nulls = 0;
    while (sent) {
        CPgResult result(PQgetResult(m_conn));
        if (!result) {
            // Two nulls in a row without the sync result mean the stream has ended.
            if (++nulls > 1) {
                failed = true;  // the connection went away
                break;
            }
            continue;
        }
        nulls = 0;
        const ExecStatusType status = result.Status();
        if (status == PGRES_PIPELINE_SYNC)
            break;
        // Results beyond `answers` get an index out of range and are dropped.
        const int to = answer < answers.size() ? answers[answer++] : int(statements.size());
        // A name counts as prepared only once the server confirms it. A failed prepare is tried
        // again in a later pipeline.
        if (to < 0 && status == PGRES_COMMAND_OK)
            m_prepared.insert(statements[size_t(-1 - to)].name);
        else if (to >= 0 && size_t(to) < statements.size())
            (*results)[size_t(to)] = result;
        if (status == PGRES_FATAL_ERROR || status == PGRES_BAD_RESPONSE || status == PGRES_NONFATAL_ERROR) {
            // Only the first error is reported. After it, the server answers the remaining
            // statements with PGRES_PIPELINE_ABORTED.
            if (!failed) {
                m_state = result.State();
                const char* primary = PQresultErrorField(result.Get(), PG_DIAG_MESSAGE_PRIMARY);
                *error = primary ? QString::fromUtf8(primary) : Message();
            }
            failed = true;
        } else if (status == PGRES_PIPELINE_ABORTED) {
            failed = true;
        }
    }
    if (PQexitPipelineMode(m_conn) != 1 && !failed) {
        *error = Message();
        failed = true;
    }
    // Ensures a failed pipeline always returns some message.
    if (failed && error->isEmpty())
        *error = Message();
    return !failed;
}

bool CPgConnection::CopyBegin(const char* sql, QString* error)
{
    m_state.clear();
    CPgResult result(PQexec(m_conn, sql));
    // Any result other than PGRES_COPY_IN is a failure, including a statement that is not a COPY
    // FROM STDIN.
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
    // After the end marker, every pending result is drained. Any result that is not COMMAND_OK
    // fails the copy, and the last one's SQLSTATE is kept.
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
    // nullopt means the text could not be parsed. libpq allocated the message, so it is freed
    // here.
    if (!options) {
        *error = message ? QString::fromUtf8(message).trimmed() : QStringLiteral("out of memory");
        PQfreemem(message);
        return std::nullopt;
    }
    bool has = false;
    for (PQconninfoOption* option = options; option->keyword; ++option) {
        // A password keyword with an empty value counts as no password.
        if (qstrcmp(option->keyword, "password") == 0 && option->val && *option->val)
            has = true;
    }
    PQconninfoFree(options);
    return has;
}
