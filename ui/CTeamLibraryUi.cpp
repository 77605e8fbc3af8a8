/*
 * Connects the window to the team library database. AskTeamLibraryConnection loops on a prompt
 * until it has a connection string or is cancelled. SearchTeamLibraryLocation and
 * PullTeamLibraryCatalog each open their own CTeamLibrary, so a search and a later pull share only
 * the connection string that each ref carries. Without QUANDREL_TEAM_LIBRARY both only report that
 * the library is not built in, and the prompt skips its password check.
 */
#include "ui/CTeamLibraryUi.h"

#include "ui/CPublishToLibrary.h"

#ifdef QUANDREL_TEAM_LIBRARY
#include "index/pg_connection.h"
#include "index/team_library.h"
#endif

#include <QCryptographicHash>
#include <QDir>
#include <QInputDialog>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

bool IsTeamLibraryLocation(const QString& location)
{
    // Any string with an '=' counts, so "service=team" and "host=db dbname=quandrel" are
    // databases, as are both URI schemes.
    return location.startsWith(QLatin1String("postgresql://")) || location.startsWith(QLatin1String("postgres://")) ||
           location.contains(QLatin1Char('='));
}

QString AskTeamLibraryConnection(QWidget* parent, const QString& current)
{
    // Each round offers the text typed last, so a rejected string comes back for correction. The
    // first round offers current only when it already names a database, never a folder.
    for (QString text = IsTeamLibraryLocation(current) ? current : QString();;) {
        bool ok = false;
        text = QInputDialog::getText(parent, QStringLiteral("Team Library"),
                                     QStringLiteral("Database of the team library (postgresql://server/quandrel or "
                                                    "service=team; the password comes from ~/.pgpass):"),
                                     QLineEdit::Normal, text, &ok)
                   .trimmed();
        // An empty result is how callers learn that the prompt was cancelled.
        if (!ok || text.isEmpty())
            return QString();
#ifdef QUANDREL_TEAM_LIBRARY
        QString error;
        // An empty optional means the text could not be parsed, and error says why.
        const std::optional<bool> password = ConninfoHasPassword(text, &error);
        if (!password) {
            QMessageBox::warning(parent, QStringLiteral("Team Library"),
                                 QStringLiteral("That is no database connection: %1").arg(error));
            continue;
        }
        if (*password) {
            // The settings file is no place for a password.
            QMessageBox::warning(parent, QStringLiteral("Team Library"),
                                 QStringLiteral("Leave the password out: keep it in ~/.pgpass, the service file or "
                                                "PGPASSWORD."));
            continue;
        }
#endif
        if (!IsTeamLibraryLocation(text))
            text = QStringLiteral("dbname=") + text; // a bare name is the database's
        return text;
    }
}

bool SearchTeamLibraryLocation(const QString& conninfo, const TSearchQuery& query, std::vector<TSearchHit>& hits,
                               std::vector<TLibraryRef>& refs, const std::atomic<bool>* cancel, QString* error)
{
#ifndef QUANDREL_TEAM_LIBRARY
    Q_UNUSED(conninfo);
    Q_UNUSED(query);
    Q_UNUSED(hits);
    Q_UNUSED(refs);
    Q_UNUSED(cancel);
    *error = QStringLiteral("The team library is not built in on Windows.");
    return false;
#else
    CTeamLibrary library;
    if (!library.Open(conninfo)) {
        *error = library.Error();
        return false;
    }
    const CSearchMatcher matcher(query);
    // Each hit's catalog gains the library catalog's name, so "Music" becomes "Music [team:
    // music]". Exactly one ref is pushed per hit, so hits and refs grow in step.
    const bool ok = library.Search(query, matcher, {}, [&](const QString& catalog, qint64 record, TSearchHit&& hit) {
        hit.catalog += QStringLiteral(" [team: ") + catalog + QLatin1Char(']');
        hits.push_back(std::move(hit));
        TLibraryRef ref;
        // The connection string stands where a catalog file would, so a later pull can open the
        // same database again.
        ref.catalogFile = conninfo;
        ref.record = record;
        ref.libraryCatalog = catalog;
        refs.push_back(std::move(ref));
        return true;
    }, cancel);
    if (!ok)
        *error = library.Error();
    return ok;
#endif
}

QString PullTeamLibraryCatalog(QWidget* parent, const QString& conninfo, const QString& catalog)
{
#ifndef QUANDREL_TEAM_LIBRARY
    Q_UNUSED(conninfo);
    Q_UNUSED(catalog);
    QMessageBox::warning(parent, QStringLiteral("Team Library"), QStringLiteral("The team library is not built in on Windows."));
    return QString();
#else
    CTeamLibrary library;
    QByteArray bytes;
    // If Open fails, Pull is skipped; either way the library's error is shown.
    if (!library.Open(conninfo) || !library.Pull(catalog, &bytes)) {
        QMessageBox::warning(parent, QStringLiteral("Team Library"), library.Error());
        return QString();
    }
    // A file name from the library's name: only plain characters, and a hash of the whole name so
    // that two names never share a file.
    QString stem = catalog;
    // For example "Jazz/Blues: 1990" gives "Jazz_Blues_ 1990".
    stem.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9 ._-]")), QStringLiteral("_"));
    stem = stem.left(60);
    // An empty stem, or one starting with '.', would make a nameless or hidden file; ".music"
    // becomes "catalog.music".
    if (stem.isEmpty() || stem.startsWith(QLatin1Char('.')))
        stem.prepend(QLatin1String("catalog"));
    // Eight hex digits of the SHA-256 of the UTF-8 name tell apart names that clean to the same
    // stem, such as "a/b" and "a:b".
    const QString hash = QString::fromLatin1(QCryptographicHash::hash(catalog.toUtf8(), QCryptographicHash::Sha256).toHex().left(8));
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/team-library");
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + stem + QLatin1Char('-') + hash + QStringLiteral(".xml");
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed or
    // short write leaves an earlier pull of the same catalog in place.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        QMessageBox::warning(parent, QStringLiteral("Team Library"),
                             QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
        return QString();
    }
    return path;
#endif
}

void PublishToLibrary(QWidget* window, const CItemList& list)
{
    if (list.IsEmpty()) {
        QMessageBox::information(window, QStringLiteral("Publish to Library"), QStringLiteral("No catalog is open."));
        return;
    }
    CPublishToLibrary dialog(window, list);
    dialog.exec();
}
