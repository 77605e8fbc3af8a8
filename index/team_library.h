#pragma once
// The team library: catalogs published to a PostgreSQL database that many people search at once.
//
// Schema "quandrel" holds:
// - schema_version: one row, the layout's version (a newer program migrates older layouts);
// - catalogs: one row per published catalog: its name in the library, the name of the file it was
//   published from, a SHA-256 of the file, who published it and when, its record count, the table
//   of its records ("records_" and a number the database hands out) and the file's bytes, so that
//   pulling it gives back exactly the file that was published;
// - for each published catalog, tables of one number N: records_N (the records packed as the
//   SQLite index packs them, each row with the records its paths need from earlier rows),
//   folded_N (the case-folded names, for single code points) and trigrams_N (the records of every
//   trigram of the folded names).
//
// Publishing builds the new tables and swaps them in for the old ones in one transaction; a search
// reads in one transaction that locks the tables first, so it sees the old catalog or the new one,
// never a mix. Two roles share the work: quandrel_readers may
// search and pull, quandrel_publishers may also publish and drop.
//
// No SQL text is ever made from a name or a pattern: they go to the server as parameters. The only
// value written into SQL is the number of a records table, read from the catalogs table.

#include "model/item_list.h"
#include "model/search.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class CPgConnection;
class CPgResult;
struct TPgStatement;

// The layout this program writes; a library of a higher version is left alone.
constexpr int kTeamLibrarySchema = 3;

struct TLibraryCatalog {
    QString name;          // its name in the library
    QString sourceFile;    // the name of the file it was published from
    QByteArray sha256;     // of that file
    QString publishedBy;   // the database role that published it
    QDateTime publishedAt; // UTC
    qint64 records = 0;
    qint64 fileBytes = 0;
};

// Why a library operation failed.
enum class ELibraryFailure {
    None,
    Denied,    // the role may not do it ("permission denied")
    NotFound,  // no such catalog
    Other,
};

class CTeamLibrary {
public:
    CTeamLibrary();
    ~CTeamLibrary();
    CTeamLibrary(const CTeamLibrary&) = delete;
    CTeamLibrary& operator=(const CTeamLibrary&) = delete;

    // Connects (a libpq connection string or URI; a password in it is refused: libpq reads it
    // from ~/.pgpass, the service file or PGPASSWORD). With `initialize`, creates or migrates the
    // schema and the two roles (the database's owner does this once); without, the library must
    // exist at this program's version.
    bool Open(const QString& conninfo, bool initialize = false);

    // Replaces the catalog `name` (or adds it) with the records of `list`, read from `fileBytes`,
    // the bytes of the file `sourceFile`; one transaction.
    bool Publish(const QString& name, const QString& sourceFile, const QByteArray& fileBytes,
                 const CItemList& list);
    // The bytes of the file that was published as `name`.
    bool Pull(const QString& name, QByteArray* fileBytes, TLibraryCatalog* about = nullptr);
    // Every published catalog, by name.
    bool List(std::vector<TLibraryCatalog>* catalogs);
    bool Drop(const QString& name);

    // Searches the catalogs named (all when empty), in name order, each as the in-memory search
    // would search its file; hits come with the catalog's name and their record number (from 1).
    // A catalog published again meanwhile is searched whole, old or new.
    using CHitSink = std::function<bool(const QString& catalog, qint64 record, TSearchHit&& hit)>;
    bool Search(const TSearchQuery& query, const CSearchMatcher& matcher, const QStringList& catalogs,
                const CHitSink& sink, const std::atomic<bool>* cancel = nullptr);

    // The last failure: its text and kind.
    const QString& Error() const { return m_error; }
    ELibraryFailure Failure() const { return m_failure; }

private:
    bool Fail(const QString& text, ELibraryFailure failure = ELibraryFailure::Other);
    bool FailFromServer(const QString& what, const QString& serverText);
    bool CreateOrMigrate();
    bool SearchCatalog(const QString& name, qint64 table, CPgResult* trigramRows, const TPgStatement* rider,
                       const TSearchQuery& query, const CSearchMatcher& matcher, const CHitSink& sink,
                       const std::atomic<bool>* cancel);

    std::unique_ptr<CPgConnection> m_db;
    QString m_error;
    ELibraryFailure m_failure = ELibraryFailure::None;
};

// The name a catalog file is published under by default: its file name without ".xml".
QString LibraryNameForFile(const QString& path);
