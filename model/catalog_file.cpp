#include "model/catalog_file.h"

#include "model/tixml_document_w.h"
#include "model/utf8.h"
#include "platform/textformat.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

const char* const kLoadFailedText = "Failed to load XML file.";

namespace {

const char kRootName[] = "Quandrel";
const char kVersion[] = "0.1.0.0";
const char kHead[] = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n";
const char kRootStart[] = "<Quandrel version=\"0.1.0.0\">\r\n";
const char kRootEmpty[] = "<Quandrel version=\"0.1.0.0\" />\r\n";
const char kRootEnd[] = "</Quandrel>\r\n";
const char kItemStart[] = "    <Item>";
const char kItemEnd[] = "</Item>\r\n";

// ---- reading ----

// Cuts the record text into pieces at runs of "|" (an empty piece is never produced) and reads
// the first five as name, kind, level, size and time. False with fewer than five pieces.
bool ParseRecord(const QString& text, TItem& item)
{
    QStringView pieces[5];
    int count = 0;
    const qsizetype n = text.size();
    const QChar* s = text.constData();
    for (qsizetype i = 0; i < n && count < 5;) {
        if (s[i] == QLatin1Char('|')) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        while (i < n && s[i] != QLatin1Char('|'))
            ++i;
        pieces[count++] = QStringView(s + start, i - start);
    }
    if (count < 5)
        return false;
    constexpr qint64 kMin32 = std::numeric_limits<qint32>::min();
    constexpr qint64 kMax32 = std::numeric_limits<qint32>::max();
    constexpr qint64 kMin64 = std::numeric_limits<qint64>::min();
    constexpr qint64 kMax64 = std::numeric_limits<qint64>::max();
    item.name = pieces[0].toString();
    item.kind = static_cast<qint32>(ParseDecimalClamped(pieces[1], kMin32, kMax32));
    item.level = static_cast<qint32>(ParseDecimalClamped(pieces[2], kMin32, kMax32));
    item.size = ParseDecimalClamped(pieces[3], kMin64, kMax64);
    item.time = ParseDecimalClamped(pieces[4], kMin64, kMax64);
    return true;
}

CReadResult ReadDocument(CItemList& list, CTiXmlDocumentW& document, bool keepCutElement,
                         const CReadProgress& progress = {})
{
    CReadResult result;
    TiXmlHandle handle(&document);
    const TiXmlElement* root = handle.FirstChildElement().ToElement();
    if (!root || root->ValueStr() != kRootName)
        return result;  // rejected with the message
    const char* version = root->Attribute("version");
    if (!version) {
        result.outcome = ReadOutcome::RejectedSilently;
        return result;
    }
    if (Utf8ToWide(version) != QLatin1String(kVersion))
        return result;

    result.outcome = ReadOutcome::Accepted;
    // Elements before the first "Item" are passed over; from there on every element is a record.
    bool itemSeen = false;
    CTiXmlDocumentW::CRootChild child;
    TItem item;
    const POSITION last = list.GetTailPosition();
    constexpr quint32 kProgressEvery = 8192;  // elements between two calls of `progress`
    quint32 elements = 0;
    try {
        while (document.NextRootChild(child)) {
            if (progress && ++elements % kProgressEvery == 0)
                progress(document.BytesRead(), document.TextSize());
            if (!child.complete && !keepCutElement)
                break;
            if (!itemSeen && child.name != "Item")
                continue;
            itemSeen = true;
            if (!child.hasText)
                continue;
            // The text ends at its first zero byte, as TiXmlElement::GetText gives it.
            if (!ParseRecord(Utf8ToWide(child.text.c_str()), item))
                continue;
            const POSITION position = list.AddTail(item);
            if (!result.first)
                result.first = position;
            ++result.recordsRead;
        }
    } catch (const std::bad_alloc&) {
        // Out of memory: take back what this file added, so the list is as it was.
        while (list.GetTailPosition() != last)
            list.RemoveAt(list.GetTailPosition());
        CReadResult failed;
        failed.reason = QString::fromLocal8Bit(std::strerror(ENOMEM));
        return failed;
    }
    result.damageOffset = document.DamageOffset();
    result.damaged = result.damageOffset >= 0;
    if (progress)
        progress(document.TextSize(), document.TextSize());
    return result;
}

// ---- writing ----

void AppendDecimal(QByteArray& out, qint64 value)
{
    char digits[24];
    char* end = digits + sizeof(digits);
    char* p = end;
    // Work on the unsigned magnitude so that the minimum of the range is written in full.
    quint64 magnitude = value < 0 ? 0 - static_cast<quint64>(value) : static_cast<quint64>(value);
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (value < 0)
        *--p = '-';
    out.append(p, end - p);
}

// Escapes record text as TinyXML prints text: the five markup characters as entities, bytes
// below 0x20 as "&#xHH;", every other byte unchanged. Unlike TinyXML's printer, an "&" that begins
// a character reference is escaped too, so that the name's own text reads back.
void AppendEscaped(QByteArray& out, const QByteArray& text)
{
    const char* s = text.constData();
    const qsizetype n = text.size();
    qsizetype plain = 0;  // start of the run of bytes copied as they are
    const auto flush = [&](qsizetype end) {
        out.append(s + plain, end - plain);
    };
    for (qsizetype i = 0; i < n;) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '&' && c != '<' && c != '>' && c != '"' && c != '\'') {
            ++i;
            continue;
        }
        flush(i);
        if (c == '&') {
            out.append("&amp;");
        } else if (c == '<') {
            out.append("&lt;");
        } else if (c == '>') {
            out.append("&gt;");
        } else if (c == '"') {
            out.append("&quot;");
        } else if (c == '\'') {
            out.append("&apos;");
        } else {
            static const char hex[] = "0123456789ABCDEF";
            const char reference[] = {'&', '#', 'x', hex[c >> 4], hex[c & 0xF], ';'};
            out.append(reference, sizeof(reference));
        }
        plain = ++i;
    }
    flush(n);
}

// The name as written: "|" would split the record and U+0000 would end its text, and an empty
// name would leave no name piece at all.
void AppendRecordName(QByteArray& out, const QString& name)
{
    if (name.isEmpty()) {
        out.append(' ');
        return;
    }
    if (!name.contains(QLatin1Char('|')) && !name.contains(QChar(0))) {
        AppendWideToUtf8(out, name);
        return;
    }
    QString safe = name;
    safe.replace(QLatin1Char('|'), QChar(0x00A6));
    safe.replace(QChar(0), QChar(0xFFFD));
    AppendWideToUtf8(out, safe);
}

// Formats the file and hands it to `sink` in chunks of a bounded size.
template <class Sink>
void FormatCatalog(const CItemList& list, Sink&& sink)
{
    constexpr qsizetype kChunk = 1 << 18;
    QByteArray out;
    out.reserve(kChunk + 4096);
    out.append(kHead);
    if (list.IsEmpty()) {
        out.append(kRootEmpty);
        sink(out);
        return;
    }
    out.append(kRootStart);
    QByteArray text;
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        const TItem& item = list.GetNext(pos);
        text.clear();
        AppendRecordName(text, item.name);
        text.append('|');
        AppendDecimal(text, item.kind);
        text.append('|');
        AppendDecimal(text, item.level);
        text.append('|');
        AppendDecimal(text, item.size);
        text.append('|');
        AppendDecimal(text, item.time);
        out.append(kItemStart);
        AppendEscaped(out, text);
        out.append(kItemEnd);
        if (out.size() >= kChunk) {
            sink(out);
            out.clear();
        }
    }
    out.append(kRootEnd);
    sink(out);
}

// Names keep their spaces exactly as written. TinyXML holds this setting for the whole process,
// so it is written once, before the first read: reads on other threads then only read it.
void KeepWhiteSpace()
{
    static const bool once = (TiXmlBase::SetCondenseWhiteSpace(false), true);
    (void)once;
}

}  // namespace

CReadResult ReadCatalogFile(CItemList& list, const QString& path, const CReadProgress& progress)
{
    KeepWhiteSpace();
    CTiXmlDocumentW document;
    CReadResult rejected;
    if (!document.LoadFileW(path, &rejected.reason))
        return rejected;
    return ReadDocument(list, document, false, progress);
}

CReadResult ReadCatalogBytes(CItemList& list, QByteArray bytes, bool keepCutElement)
{
    KeepWhiteSpace();
    if (bytes.isEmpty())
        return CReadResult{};
    CTiXmlDocumentW document;
    document.LoadBytes(std::move(bytes));
    return ReadDocument(list, document, keepCutElement);
}

QByteArray FormatCatalogFile(const CItemList& list)
{
    QByteArray file;
    FormatCatalog(list, [&file](const QByteArray& chunk) { file.append(chunk); });
    return file;
}

bool WriteCatalogFile(const CItemList& list, const QString& path, QString* error)
{
    CAtomicFileWriter writer(path);
    if (!writer.Open(error))
        return false;
    FormatCatalog(list, [&writer](const QByteArray& chunk) { writer.Write(chunk); });
    return writer.Commit(error);
}

// ---- CAtomicFileWriter ----

namespace {

// False with the reason in *error when the data cannot be brought to the disk.
bool SyncToDisk(QSaveFile& file, QString* error)
{
#ifdef Q_OS_UNIX
    if (::fsync(file.handle()) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
#else
    Q_UNUSED(file);
    Q_UNUSED(error);
#endif
    return true;
}

}  // namespace

namespace {

// What failed, in the system's words: QSaveFile reports a failed write as "Unknown error", so the
// errno of the failing call (saved by the caller right after it) comes first.
QString FailureReason(const QSaveFile& file, int savedErrno)
{
    if (savedErrno != 0)
        return QString::fromLocal8Bit(std::strerror(savedErrno));
    return file.errorString();
}

}  // namespace

bool CAtomicFileWriter::Open(QString* error)
{
    errno = 0;
    if (m_file.open(QIODevice::WriteOnly))
        return true;
    const int saved = errno;
    if (error)
        *error = FailureReason(m_file, saved);
    return false;
}

void CAtomicFileWriter::Write(const QByteArray& bytes)
{
    if (m_failed)
        return;
    errno = 0;
    if (m_file.write(bytes) != bytes.size()) {
        const int saved = errno;
        m_failed = true;
        m_error = FailureReason(m_file, saved);
    }
}

bool CAtomicFileWriter::Commit(QString* error)
{
    // QSaveFile::commit() ignores a failure of the last flush (a small file is written only
    // then), so flush and sync here, where a failure can still be seen.
    errno = 0;
    if (!m_failed && !m_file.flush()) {
        const int saved = errno;
        m_failed = true;
        m_error = FailureReason(m_file, saved);
    }
    if (!m_failed && !SyncToDisk(m_file, &m_error))
        m_failed = true;
    errno = 0;
    if (!m_failed && m_file.commit())
        return true;
    const int saved = errno;
    // An uncommitted QSaveFile discards its temporary file; the target stays as it was.
    if (error)
        *error = m_failed ? m_error : FailureReason(m_file, saved);
    return false;
}
