/*
 * Starts a throwaway PostgreSQL server for tests and runs commands against it. Start finds the
 * newest installed server programs, makes a temporary folder and forks a guard process, then runs
 * initdb and pg_ctl through Run. The guard waits on a pipe and, when the pipe reaches end of file,
 * stops the server and deletes the folder. Conninfo points libpq at the Unix socket in that
 * folder, and Sql connects through it as the superuser. The destructor closes the pipe and waits
 * for the guard, so cleanup has finished when it returns.
 */
#include "tests/support/pg_server.h"

#include <QDir>
#include <QProcess>
#include <QStringList>

#include <libpq-fe.h>

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

bool AsRoot()
{
    return ::geteuid() == 0;
}

// The argument vector of `words`, for execv in a forked child (built before the fork).
struct TArgv {
    std::vector<std::string> words;
    std::vector<char*> pointers;
    // The pointers point into the strings of `words`, so `words` must not change after Finish. The
    // vector ends with the null that execv needs.
    void Finish()
    {
        for (std::string& word : words)
            pointers.push_back(word.data());
        pointers.push_back(nullptr);
    }
};

}  // namespace

QString CPgTestServer::ServerBinaries()
{
    QDir root(QStringLiteral("/usr/lib/postgresql"));
    QStringList versions = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Sorting numerically puts "16" before "9"; a name that is not a number reads as 0 and goes
    // last.
    std::sort(versions.begin(), versions.end(), [](const QString& a, const QString& b) { return a.toInt() > b.toInt(); });
    for (const QString& version : versions) {
        const QString bin = root.filePath(version + QStringLiteral("/bin"));
        if (QFile::exists(bin + QStringLiteral("/initdb")) && QFile::exists(bin + QStringLiteral("/pg_ctl")))
            return bin;
    }
    return QString();
}

bool CPgTestServer::Run(const QString& program, const QStringList& args, QString* error)
{
    QProcess process;
    QStringList words = args;
    QString command = m_bin + QLatin1Char('/') + program;
    // As root, for example "runuser -u postgres -- <bin>/initdb <args>" is run, so the server
    // programs never run as root.
    if (AsRoot()) {
        words.prepend(command);
        words = QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--")} + words;
        command = QStringLiteral("runuser");
    }
    process.setWorkingDirectory(m_dir);
    process.start(command, words);
    // A timeout, a crash or a nonzero exit after 120 s at most all fail, with the program's error
    // and normal output as the reason.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *error = program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(process.readAllStandardError()) +
                 QString::fromLocal8Bit(process.readAllStandardOutput());
        return false;
    }
    return true;
}

bool CPgTestServer::Start(QString* error)
{
    m_bin = ServerBinaries();
    if (m_bin.isEmpty()) {
        *error = QStringLiteral("no PostgreSQL server programs under /usr/lib/postgresql");
        return false;
    }
    // mkdtemp fills in the X's in place, so `pattern` then holds the folder's path.
    char pattern[] = "/tmp/quandrel-pg-XXXXXX";
    if (!::mkdtemp(pattern)) {
        *error = QStringLiteral("cannot make a temporary folder");
        return false;
    }
    m_dir = QString::fromLocal8Bit(pattern);
    if (AsRoot()) {
        const passwd* user = ::getpwnam("postgres");
        // The postgres user must own the folder to create the data folder and socket inside it.
        if (!user || ::chown(pattern, user->pw_uid, user->pw_gid) != 0) {
            *error = QStringLiteral("no \"postgres\" user to run the server as");
            QDir(m_dir).removeRecursively();
            m_dir.clear();
            return false;
        }
        m_superuser = QStringLiteral("postgres");
    } else {
        const passwd* user = ::getpwuid(::geteuid());
        // Without root, initdb makes the current user the superuser.
        m_superuser = user ? QString::fromLocal8Bit(user->pw_name) : QString();
    }
    const QString data = m_dir + QStringLiteral("/data");

    // The guard: forked now, so that whatever happens to this process later, the server is stopped
    // and the folder removed once the pipe's write end closes.
    TArgv stop, remove;
    const QString pgCtl = m_bin + QStringLiteral("/pg_ctl");
    if (AsRoot())
        stop.words = {"/usr/sbin/runuser", "-u", "postgres", "--"};
    stop.words.push_back(pgCtl.toStdString());
    for (const char* word : {"stop", "-m", "immediate", "-s", "-D"})
        stop.words.emplace_back(word);
    stop.words.push_back(data.toStdString());
    stop.Finish();
    remove.words = {"/bin/rm", "-rf", m_dir.toStdString()};
    remove.Finish();
    int fds[2];
    // Close-on-exec keeps the write end out of programs this process starts, such as the server. A
    // copy left there would keep the pipe open after this process dies, and the guard would never
    // see end of file.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        *error = QStringLiteral("cannot make the guard's pipe");
        return false;
    }
    const pid_t guard = ::fork();
    if (guard < 0) {
        *error = QStringLiteral("cannot start the guard");
        return false;
    }
    if (guard == 0) {
        // The guard: only async-signal-safe calls from here on.
        for (int fd = 3; fd < 4096; ++fd) {
            if (fd != fds[0])
                ::close(fd);  // another guard's pipe must not stay open here
        }
        ::setpgid(0, 0);  // a Ctrl+C to the test's group leaves the cleanup running
        char byte;
        while (::read(fds[0], &byte, 1) != 0) {
        }
        // The stop runs to its end before the removal, so the folder is not deleted under a
        // running server.
        for (TArgv* step : {&stop, &remove}) {
            const pid_t child = ::fork();
            if (child == 0) {
                const int null = ::open("/dev/null", O_RDWR);
                ::dup2(null, 1);
                ::dup2(null, 2);
                ::execv(step->pointers[0], step->pointers.data());
                ::_exit(127);
            }
            int status;
            if (child > 0)
                ::waitpid(child, &status, 0);
        }
        ::_exit(0);
    }
    ::close(fds[0]);
    m_guardPipe = fds[1];
    m_guard = guard;

    // listen_addresses='' turns off TCP, and -k puts the socket in the temporary folder. Turning
    // off durability settings speeds tests up, since the data is thrown away.
    const QString options = QStringLiteral("-c listen_addresses='' -k %1 -c fsync=off -c synchronous_commit=off "
                                           "-c full_page_writes=off -c max_connections=80")
                                .arg(m_dir);
    // The server is started only if initdb succeeded; -w makes pg_ctl wait until the server
    // accepts connections.
    return Run(QStringLiteral("initdb"),
               {QStringLiteral("-D"), data, QStringLiteral("--auth=trust"), QStringLiteral("-E"), QStringLiteral("UTF8"),
                QStringLiteral("--locale=C.UTF-8"), QStringLiteral("--no-sync"), QStringLiteral("-U"), m_superuser},
               error) &&
           Run(QStringLiteral("pg_ctl"),
               {QStringLiteral("start"), QStringLiteral("-w"), QStringLiteral("-s"), QStringLiteral("-D"), data,
                QStringLiteral("-l"), m_dir + QStringLiteral("/log"), QStringLiteral("-o"), options},
               error);
}

CPgTestServer::~CPgTestServer()
{
    // Closing the write end is what makes the guard's read return 0.
    if (m_guardPipe >= 0) {
        ::close(m_guardPipe);
        int status;
        ::waitpid(m_guard, &status, 0);
    } else if (!m_dir.isEmpty()) {
        QDir(m_dir).removeRecursively();
    }
}

QString CPgTestServer::Conninfo(const QString& database, const QString& user) const
{
    // A host that begins with '/' is taken by libpq as the folder of the Unix socket.
    return QStringLiteral("host=%1 dbname=%2 user=%3").arg(m_dir, database, user.isEmpty() ? m_superuser : user);
}

bool CPgTestServer::CreateDatabase(const QString& name, QString* error)
{
    // The name comes from the test itself.
    return Sql(QStringLiteral("postgres"),
               QStringLiteral("CREATE DATABASE \"%1\" TEMPLATE template0 ENCODING 'UTF8' LOCALE 'C.UTF-8'").arg(name), error);
}

bool CPgTestServer::Sql(const QString& database, const QString& sql, QString* error)
{
    // A failed connection and a failed statement both end up with the connection's error message.
    // With several statements, only the last one's result status is checked.
    PGconn* conn = PQconnectdb(Conninfo(database).toUtf8().constData());
    bool ok = PQstatus(conn) == CONNECTION_OK;
    if (ok) {
        PGresult* result = PQexec(conn, sql.toUtf8().constData());
        ok = PQresultStatus(result) == PGRES_COMMAND_OK || PQresultStatus(result) == PGRES_TUPLES_OK;
        PQclear(result);
    }
    if (!ok)
        *error = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
    // The connection object is freed even when connecting failed.
    PQfinish(conn);
    return ok;
}
