#pragma once
// The catalog library: an SQLite index file beside each catalog file, and searches over many
// catalog files through their indexes.
//
// The catalog file stays the one source of truth: nothing here ever writes it. Its index
// ("NAME.xml.qindex") holds every record in list order (id 1, 2, ...) with its disk or catalog,
// its folder, level, kind, size and time, and a trigram index of the names case-folded as the
// search folds them. An index counts only while it is fresh: the catalog file's size, modification
// time, identity (device and inode) and a hash of its first and last 16 KiB are stored in it and
// must match the file as it is now; any other index (stale, damaged, unreadable, of a newer format)
// gives no hit, and the search reads the catalog file instead.
//
// An index is built into "NAME.xml.qindex.tmp" under the catalog's lock and renamed into place,
// so an interrupted build leaves the old index or none.
//
// Searches give exactly the hits of the in-memory search over the catalog file, in list order:
// the trigram index only proposes candidates, which the model's matcher decides on.

#include "model/catalog_file.h"
#include "model/search.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <memory>

// The index file of a catalog file.
QString IndexPathFor(const QString& catalogFile);

// Every catalog file below `folder` ("*.xml", case-insensitive, in every subfolder), sorted by
// path so that the library's order is the same every time.
QStringList FindLibraryCatalogs(const QString& folder);

enum class EIndexState {
    Fresh,      // usable
    Missing,    // no index file
    Stale,      // built from another version of the catalog file
    Damaged,    // not an index, or unreadable
    Newer,      // written by a later version of the program
    NoCatalog,  // the catalog file itself is missing or unreadable
};

// The state of a catalog file's index; *reason (when given) says what is wrong in words.
EIndexState CheckCatalogIndex(const QString& catalogFile, QString* reason = nullptr);

struct TIndexBuildResult {
    qint64 records = 0;     // records indexed
    qint64 indexBytes = 0;  // size of the index file
    CReadResult read;       // how the catalog file read (damage, rejection)
    QString error;          // why the build failed
    bool catalogUnreadable = false;  // it failed because the catalog file does not load
};

// Called now and then during a build: the catalog bytes read (first half) and the records
// indexed (second half), as a fraction of the whole from 0 to 1.
using CIndexProgress = std::function<void(double fraction)>;

// Builds the index of `catalogFile` (replacing any index there), holding the catalog's lock
// meanwhile. False with the reason in result->error when the catalog does not load, the lock is
// not had, or the index cannot be written; an existing index is then left as it was.
bool BuildCatalogIndex(const QString& catalogFile, TIndexBuildResult* result,
                       const CIndexProgress& progress = {});

// Builds the index when it is not fresh. *built tells whether it was built.
bool RefreshCatalogIndex(const QString& catalogFile, bool* built, TIndexBuildResult* result,
                         const CIndexProgress& progress = {});

// ---- searching ----

// One hit of a search over catalog files: the file, the record's place in it (1 for the first
// record of the file) and what the in-memory search gives for it. The hit's positions are null:
// a file that is not loaded has none.
struct TLibraryHit {
    QString catalogFile;
    qint64 record = 0;
    TSearchHit hit;
};
using CLibrarySink = std::function<bool(TLibraryHit&&)>;

// A source of records for the search: the SQLite index here, a database server later. It answers
// in list order and never decides on a name; the search's matcher does.
class CRecordSource {
public:
    virtual ~CRecordSource() = default;

    struct TRecord {
        qint64 id = 0;      // place in list order, from 1
        qint64 owner = 0;   // its disk, else its catalog, else 0; for a disk, its catalog
        qint64 parent = 0;  // the folder holding it, or 0
        TItem item;
    };
    using CRecordSink = std::function<bool(const TRecord&)>;

    // The records of level 2 or more that pass the query's kind, size and time filters and, when
    // `foldedLiteral` is not empty, whose case-folded name may contain it; in list order. At least
    // every record that holds it must come; more may. False with *error when the source fails.
    virtual bool Candidates(const TSearchQuery& query, const QString& foldedLiteral, const CRecordSink& sink,
                            QString* error) = 0;
    // Any record by id (for the names of folders, disks and catalogs of hits).
    virtual bool Lookup(qint64 id, TRecord* record, QString* error) = 0;
    // Whether literals of this many code points narrow the candidates.
    virtual int MinimumLiteral() const = 0;
    // The number of hits SearchRecordSource would give, none of them made. False when the search
    // was cancelled or failed (*error says why, in its words). This one runs Candidates.
    virtual bool Count(const TSearchQuery& query, const CSearchMatcher& matcher, qint64* count,
                       const std::atomic<bool>* cancel, QString* error);
};

// The text every matching name holds ('|' as the U+00A6 names hold), case-folded as the index
// folds names; empty when the query has none of at least `minimum` code points (regular
// expressions, short terms).
QString SearchLiteral(const TSearchQuery& query, int minimum);

// Searches one source with the model's matcher; hits go to the sink in list order. False when the
// sink stopped, the search was cancelled or failed (*error says why, in the in-memory search's
// words).
bool SearchRecordSource(CRecordSource& source, const TSearchQuery& query, const CSearchMatcher& matcher,
                        const std::function<bool(qint64 record, TSearchHit&&)>& sink,
                        const std::atomic<bool>* cancel = nullptr, QString* error = nullptr);

// Opens the index of a catalog file when it is fresh; none otherwise (*state says why).
std::unique_ptr<CRecordSource> OpenFreshIndex(const QString& catalogFile, EIndexState* state,
                                              QString* reason = nullptr, CReadResult* read = nullptr);

// How a search over catalog files treats each file.
struct TLibrarySearchOptions {
    bool refresh = false;        // build missing and stale indexes first (else read those files)
    bool skipUnreadable = false; // a catalog file that does not load is a warning, not a failure
};

// What the search did with one file, reported before its hits.
struct TLibraryFileReport {
    QString catalogFile;
    bool fromIndex = false;  // answered by its index (else by reading the file)
    bool refreshed = false;  // its index was built or rebuilt first
    CReadResult read;        // the file's damage, as the read that built the index or this one found;
                             // a rejection when the file does not load
    QString warning;         // why the index was not used or could not be built, or
                             // "Failed to load catalog: PATH"; empty when none
};

// Searches the catalog files in order, each through its fresh index or else its XML.
// False when stopped, cancelled or failed; *error then says why ("Failed to load catalog: PATH"
// for a file that does not load unless skipped, or the search's own reason).
bool SearchCatalogFiles(const QStringList& catalogFiles, const TSearchQuery& query,
                        const TLibrarySearchOptions& options, const CLibrarySink& sink,
                        const std::function<void(const TLibraryFileReport&)>& report,
                        const std::atomic<bool>* cancel = nullptr, QString* error = nullptr);

// The number of hits SearchCatalogFiles would give, without making any: each file's fresh index
// decides on its candidates' names alone, else its XML is read, as there. Files are counted two
// at a time when the machine has two cores; each file is reported once, in order, with its final
// state (a failed index: read from the file, with the warning). False as SearchCatalogFiles.
bool CountCatalogFiles(const QStringList& catalogFiles, const TSearchQuery& query,
                       const TLibrarySearchOptions& options, qint64* count,
                       const std::function<void(const TLibraryFileReport&)>& report,
                       const std::atomic<bool>* cancel = nullptr, QString* error = nullptr);
