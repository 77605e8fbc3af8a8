/*
 * Decides whether an index file may answer for a catalog file as it is now. ReadCatalogStamp
 * identifies a version of the catalog by its size, modification time, device and inode, plus a
 * hash of its two ends. OpenCheckedIndex takes that stamp, opens the index read-only and reads its
 * meta table through ReadIndexMeta. It then compares the stored stamp with the current one, giving
 * one EIndexState together with a reason. The file also holds the UTF-16 helpers that decide how
 * names are stored.
 */
#include "index/index_file.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

#ifdef Q_OS_WIN
#include <QDateTime>
#else
#include <sys/stat.h>
#endif

namespace {

constexpr qint64 kHashedEdge = 16 * 1024;  // bytes hashed at each end of the catalog file

// A 64-bit hash of bytes for telling versions of a file apart (not against forgery: the stamp's
// size, time and identity do most of that work); cheap, as every search takes it of every file.
class CEdgeHash {
public:
    // FNV-1a over each byte, carried across calls. The byte count is kept so that the same bytes
    // split differently still hash the same.
    void Add(const QByteArray& bytes)
    {
        for (const char c : bytes)  // FNV-1a
            m_state = (m_state ^ static_cast<unsigned char>(c)) * 0x100000001B3ULL;
        m_count += quint64(bytes.size());
    }
    QByteArray Result() const
    {
        // Folds the length into the state and spreads the bits with three xor-shift and multiply
        // rounds. The eight bytes come out in host byte order.
        quint64 h = m_state ^ m_count;
        h = (h ^ (h >> 33)) * 0xFF51AFD7ED558CCDULL;
        h = (h ^ (h >> 33)) * 0xC4CEB9FE1A85EC53ULL;
        h ^= h >> 33;
        return QByteArray(reinterpret_cast<const char*>(&h), sizeof h);
    }

private:
    quint64 m_state = 0xCBF29CE484222325ULL;
    quint64 m_count = 0;
};

// Reads the meta table of an open index. False when it is not one of ours (Damaged) or is newer.
EIndexState ReadIndexMeta(CSqliteDb& db, TIndexMeta* meta, QString* reason)
{
    CSqliteStatement stmt;
    QString error;
    // The same statement object is prepared again below. A file without our application_id is
    // Damaged even if it is a valid SQLite database.
    if (!stmt.Prepare(db, "PRAGMA application_id", &error) || stmt.Step() != SQLITE_ROW || stmt.Int(0) != kApplicationId) {
        *reason = error.isEmpty() ? QStringLiteral("not an index file") : error;
        return EIndexState::Damaged;
    }
    if (!stmt.Prepare(db, "SELECT key, value FROM meta", &error)) {
        *reason = error;
        return EIndexState::Damaged;
    }
    int rc;
    // Keys that are not known are ignored, and missing ones keep the defaults in TIndexMeta.
    while ((rc = stmt.Step()) == SQLITE_ROW) {
        const QByteArray key(reinterpret_cast<const char*>(sqlite3_column_text(stmt.Get(), 0)));
        const qint64 value = stmt.Int(1);
        if (key == "format")
            meta->format = int(value);
        else if (key == "size")
            meta->stamp.size = value;
        else if (key == "mtime_ns")
            meta->stamp.mtimeNs = value;
        else if (key == "device")
            meta->stamp.device = value;
        else if (key == "inode")
            meta->stamp.inode = value;
        else if (key == "hash")
            meta->stamp.hash = QByteArray(static_cast<const char*>(sqlite3_column_blob(stmt.Get(), 1)),
                                          sqlite3_column_bytes(stmt.Get(), 1));
        else if (key == "records")
            meta->records = value;
        else if (key == "damaged")
            meta->read.damaged = value != 0;
        else if (key == "records_read")
            meta->read.recordsRead = value;
        else if (key == "damage_offset")
            meta->read.damageOffset = value;
    }
    if (rc != SQLITE_DONE) {
        *reason = db.Message();
        return EIndexState::Damaged;
    }
    // The order matters. A higher format is Newer and left alone, formats from 1 up to the current
    // one are Stale and rebuilt, and 0 (no format row) or a negative format is Damaged.
    if (meta->format > kIndexFormat) {
        *reason = QStringLiteral("written by a newer version of the program");
        return EIndexState::Newer;
    }
    if (meta->format >= 1 && meta->format < kIndexFormat) {
        *reason = QStringLiteral("written by an older version of the program");
        return EIndexState::Stale;
    }
    if (meta->format != kIndexFormat) {
        *reason = QStringLiteral("not an index file");
        return EIndexState::Damaged;
    }
    // Only an accepted read is ever indexed, because BuildCatalogIndex stops before writing
    // otherwise. So a fresh index stands for an Accepted read.
    meta->read.outcome = ReadOutcome::Accepted;
    return EIndexState::Fresh;
}

}  // namespace

bool ReadCatalogStamp(const QString& path, TCatalogStamp* stamp)
{
#ifdef Q_OS_WIN
    const QFileInfo info(path);
    if (!info.isFile())
        return false;
    stamp->size = info.size();
    // On Windows, device and inode stay 0 and the time has only millisecond precision, scaled to
    // nanoseconds.
    stamp->mtimeNs = info.lastModified().toMSecsSinceEpoch() * 1000000;
#else
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    stamp->size = st.st_size;
    stamp->mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp->device = qint64(st.st_dev);
    stamp->inode = qint64(st.st_ino);
#endif
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    CEdgeHash hash;
    hash.Add(file.read(kHashedEdge));
    // The tail is read from max(16 KiB, size - 16 KiB), so head bytes are never hashed twice. A 20
    // KiB file adds its last 4 KiB, and a 100 KiB file adds bytes 84–100 KiB.
    if (stamp->size > kHashedEdge) {
        file.seek(std::max(kHashedEdge, stamp->size - kHashedEdge));
        hash.Add(file.read(kHashedEdge));
    }
    // The size is mixed in as decimal text, on top of the byte count the hash already keeps.
    hash.Add(QByteArray::number(stamp->size));
    stamp->hash = hash.Result();
    return true;
}

bool HasLoneSurrogate(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            return true;
    }
    return false;
}

qsizetype CodePointCount(QStringView text)
{
    qsizetype points = 0;
    // Each UTF-16 unit counts once except low surrogates. A pair therefore counts as one code
    // point, and a low surrogate with no partner adds nothing.
    for (const QChar c : text)
        points += c.isLowSurrogate() ? 0 : 1;
    return points;
}

// Opens an index read-only and checks it against the catalog file as it is now.
EIndexState OpenCheckedIndex(const QString& catalogFile, CSqliteDb& db, TIndexMeta* meta, QString* reason)
{
    TCatalogStamp now;
    // The catalog is checked first, so a missing catalog reports NoCatalog even when an index file
    // exists.
    if (!ReadCatalogStamp(catalogFile, &now)) {
        *reason = QStringLiteral("the catalog file cannot be read");
        return EIndexState::NoCatalog;
    }
    const QString indexPath = IndexPathFor(catalogFile);
    if (!QFileInfo::exists(indexPath)) {
        *reason = QStringLiteral("no index");
        return EIndexState::Missing;
    }
    QString error;
    if (!db.Open(indexPath, SQLITE_OPEN_READONLY, &error)) {
        *reason = error;
        return EIndexState::Damaged;
    }
    // While another connection holds a lock, reads wait up to 2 seconds instead of failing at
    // once.
    sqlite3_busy_timeout(db.Handle(), 2000);
    const EIndexState state = ReadIndexMeta(db, meta, reason);
    if (state != EIndexState::Fresh)
        return state;
    // The stamp is compared only after the format is known to be current. On every return `db`
    // stays open for the caller.
    if (!(meta->stamp == now)) {
        *reason = QStringLiteral("the catalog file changed since it was indexed");
        return EIndexState::Stale;
    }
    return EIndexState::Fresh;
}

QString IndexPathFor(const QString& catalogFile)
{
    return catalogFile + QStringLiteral(".qindex");
}

EIndexState CheckCatalogIndex(const QString& catalogFile, QString* reason)
{
    // `db` is opened only for the check and is closed when it goes out of scope. `reason` may be
    // null.
    CSqliteDb db;
    TIndexMeta meta;
    QString why;
    const EIndexState state = OpenCheckedIndex(catalogFile, db, &meta, &why);
    if (reason)
        *reason = why;
    return state;
}
