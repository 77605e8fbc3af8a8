#pragma once
// A real PostgreSQL server for tests: initdb and pg_ctl in a temporary folder, listening on a Unix
// socket in that folder only. It is stopped and its folder removed when the object goes, and also
// when the test process dies any other way (a crash, kill -9): a guard process, forked before the
// server starts, waits on a pipe and cleans up when the pipe closes.
//
// The server refuses to run as root: as root, initdb and pg_ctl run as the "postgres" user
// (runuser), in a folder that user owns.

#include <QString>

#include <sys/types.h>

class CPgTestServer {
public:
    CPgTestServer() = default;
    CPgTestServer(const CPgTestServer&) = delete;
    CPgTestServer& operator=(const CPgTestServer&) = delete;
    ~CPgTestServer();

    // The folder of the server programs (initdb, pg_ctl, postgres) of the highest version
    // installed; empty when there is none.
    static QString ServerBinaries();

    // Starts the server; false with the reason.
    bool Start(QString* error);
    // Creates a database as the design asks for (UTF-8, locale C.UTF-8).
    bool CreateDatabase(const QString& name, QString* error);
    // Runs SQL (several statements allowed) as the superuser in `database`.
    bool Sql(const QString& database, const QString& sql, QString* error);

    // A libpq connection string for `database` as `user` (the superuser when empty).
    QString Conninfo(const QString& database, const QString& user = QString()) const;
    const QString& Superuser() const { return m_superuser; }

private:
    bool Run(const QString& program, const QStringList& args, QString* error);

    QString m_bin;
    QString m_dir;        // the temporary folder: the socket, "data" and "log"
    QString m_superuser;  // who ran initdb
    int m_guardPipe = -1; // write end; closing it lets the guard stop the server
    pid_t m_guard = -1;
};
